#include "MainStartup.h"

#include "Installation.h"
#include "KovraHome.h"
#include "LoginState.h"
#include "MessageDialogs.h"
#include "ServicePassword.h"
#include "TBaseForm.h"
#include "TdmdMain.h"
#include "TfrmMain.h"

#include "LoginFlow.h"
#include "TfrmLogin.h"
#include "TdmdCommunication.h"

#include <QDir>
#include <exception>

namespace kovra {

ConsoleSession::ConsoleSession() = default;

ConsoleSession::~ConsoleSession()
{
    communication.reset();
    main.reset();
    dm.reset();
}

bool IsUnattendedStart(const QStringList &arguments)
{
    return !arguments.isEmpty() && arguments.first().toUpper() == QLatin1String("-U");
}

namespace {
void requestEnd(ConsoleSession &s)
{
    s.terminate = true;
    Front().requestTermination();
}
} // namespace

std::unique_ptr<ConsoleSession> StartConsole(const QStringList &arguments)
{
    auto s = std::make_unique<ConsoleSession>();
    // A second copy is let through: both databases are opened for exclusive
    // use, so it stops at the user database with its own message.
    SetApplicationTitle(QStringLiteral("Kovra Console"));

    // A new user of an installed console has no folder yet: make it from the
    // shipped templates and say so, once (it exists from then on).
    const FirstStart first = PrepareInstallation(KovraHome(), TemplatesFolder());
    if (first.state == FirstStart::Failed)
        ShowError(first.error);
    // Each folder has a service password of its own, chosen by whoever sets it up.
    const ServicePasswordSetup service = EnsureServicePassword(KovraHome());
    if (first.state == FirstStart::Created) {
        QString text = QStringLiteral("The installation folder %1 was created.").arg(QDir::toNativeSeparators(KovraHome()));
        if (service == ServicePasswordSetup::Chosen)
            text += QStringLiteral("\r\nLog in as \"%1\" with the service password you have just chosen, "
                                   "and add the first Administrator in User Management.")
                        .arg(ServiceLoginName());
        ShowInfo(text);
    }

    s->dm = std::make_unique<TdmdMain>();
    LoginState &login = Login();
    if (s->dm->terminationRequested()) {
        // The data module has already said why (missing or locked udb.kdb).
        s->startupAborted = true;
        s->terminate = true;
        return s;
    }

    if (s->dm->userDatabaseOpen()) {
        if (IsUnattendedStart(arguments)) {
            login.CurrentUserType = ModeUnattended;
            login.CurrentMode = ModeUnattended;
        } else {
            int result = LoginCancel;
            try {
                TfrmLogin window(*s->dm);
                result = window.exec();
            } catch (const std::exception &) {
                ShowError(QStringLiteral("Could not run login script.\r\nApplication terminated."));
                s->startupAborted = true;
                requestEnd(*s);
            }
            if (!s->startupAborted && result != LoginOk && result != LoginAbort) {
                s->startupAborted = true;
                requestEnd(*s);
            }
            if (!s->startupAborted && !CheckPasswordExpiry(*s->dm)) {
                ShowError(QStringLiteral("You did not change your Password. Application terminated."));
                s->startupAborted = true;
                requestEnd(*s);
            }
        }
    } else {
        login.CurrentUserType = 0;
        login.CurrentMode = ModeNoDatabase;
    }

    if (s->startupAborted)
        return s;
    s->main = std::make_unique<TfrmMain>(*s->dm);
    s->communication = std::make_unique<TdmdCommunication>();
    if (s->dm->terminationRequested())
        s->terminate = true;
    return s;
}

} // namespace kovra
