/*
 * Runs the built kovra-cli as a child process with a controlled environment and collects its exit
 * code and output. The as, init and service helpers only add login arguments and password
 * variables before handing off to run.
 */
#include "CliRunner.h"

#include "InstallationFolder.h"
#include "ServicePassword.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace kovra {

QString CliRunner::program() { return QStringLiteral(KOVRA_BUILD_DIR "/tools/kovra-cli/kovra-cli"); }

QProcessEnvironment CliRunner::environment(const QString &password, const QString &newPassword) const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Inherited password variables are dropped first, so only the values passed here reach the
    // child.
    e.remove(QStringLiteral("KOVRA_PASSWORD"));
    e.remove(QStringLiteral("KOVRA_NEW_PASSWORD"));
    e.insert(QStringLiteral("KOVRA_HOME"), m_home);
    // isNull, not isEmpty: an empty but non-null password is still set, so a test can send an
    // empty one.
    if (!password.isNull())
        e.insert(QStringLiteral("KOVRA_PASSWORD"), password);
    if (!newPassword.isNull())
        e.insert(QStringLiteral("KOVRA_NEW_PASSWORD"), newPassword);
    return e;
}

CliRun CliRunner::run(const QStringList &args, const QProcessEnvironment &environment) const
{
    QProcess p;
    p.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop ends on exit, on a start or run error, or after 120 s, whichever comes first.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.start(program(), args);
    p.closeWriteChannel();   // no terminal, no input
    // A program that failed to start is already not running, so the loop is skipped.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    CliRun r;
    // Still running here means the timer fired: the process is killed and rc keeps its -1.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

CliRun CliRunner::as(const QString &login, const QString &password, const QStringList &args,
                     const QString &newPassword) const
{
    return run(QStringList{QStringLiteral("--login"), login} + args, environment(password, newPassword));
}

CliRun CliRunner::init() const
{
    // The service password goes in as the new password, KOVRA_NEW_PASSWORD, with no current one.
    return run({QStringLiteral("init"), m_home}, environment({}, TestServicePassword()));
}

CliRun CliRunner::service(const QStringList &args, const QString &newPassword) const
{
    return as(ServiceLoginName(), TestServicePassword(), args, newPassword);
}

} // namespace kovra
