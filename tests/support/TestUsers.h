#pragma once
// Adds a console user for a test; returns its User_ID. The TdmdMain form goes
// through the data module; the QSqlDatabase form writes straight into a user
// database that no data module holds (for tests that start kovra-cli on it).
#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace kovra {

class TdmdMain;

int AddTestUser(TdmdMain &db, const QString &login, const QString &password, int type,
                const QDate &expires = QDate::currentDate().addDays(30));
int AddTestUser(QSqlDatabase users, const QString &login, const QString &password, int type,
                const QDate &expires = QDate::currentDate().addDays(30));

// The console's login state as after a login of that name and role (no service login).
void SetTestLogin(int type, const QString &name = QStringLiteral("admin01"));

} // namespace kovra
