#pragma once
// kovra-cli as a user runs it: a real process on an installation folder, with
// no terminal and no input. While it runs, this thread's event loop keeps
// going, so a simulator living in the test process can answer it.
//
//   CliRunner cli(home.path());
//   const CliRun r = cli.as("admin01", "admin-pass-1", {"account", "list"});
//   QCOMPARE(r.rc, 0);
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kovra {

struct CliRun {
    int rc = -1;   // -1: did not finish in time; -2: crashed
    QString out;
    QString err;
};

class CliRunner {
public:
    explicit CliRunner(const QString &home) : m_home(home) {}

    static QString program();   // the built kovra-cli
    QString home() const { return m_home; }

    // KOVRA_HOME and, when not null, KOVRA_PASSWORD and KOVRA_NEW_PASSWORD;
    // nothing of the caller's own login leaks in.
    QProcessEnvironment environment(const QString &password = {}, const QString &newPassword = {}) const;

    CliRun run(const QStringList &args, const QProcessEnvironment &environment) const;
    CliRun run(const QStringList &args) const { return run(args, environment()); }
    // --login NAME with its password (and the new one for an expired password).
    CliRun as(const QString &login, const QString &password, const QStringList &args,
              const QString &newPassword = {}) const;
    // init of this folder, with TestServicePassword() as its service password.
    CliRun init() const;
    // The built-in service login of a folder made by init() or InstallationFolder.
    CliRun service(const QStringList &args, const QString &newPassword = {}) const;

private:
    QString m_home;
};

} // namespace kovra
