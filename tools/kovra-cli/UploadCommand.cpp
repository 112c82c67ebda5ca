// kovra-cli module upload NUMBER FILE [--tftp-port P]: the upload window's
// operation from a terminal. Log lines go to stdout, the transfer's progress to
// stderr when it is a terminal; the exit status is 0 only when the module fetched the whole file.
#include "CliContext.h"
#include "FirmwareUpload.h"
#include "TransferRate.h"
#include "TdmdMain.h"
#include "TerminalDialogs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

namespace kovra {

// Exit status: 0 when the module fetched the whole file, 11 no connection, 12 no
// request or an aborted transfer, 1 refused.
int ModuleUpload(CliContext &ctx, const QStringList &argsIn)
{
    QStringList args = argsIn;
    QString portText;
    bool missing = false;
    const bool hasPort = TakeOption(args, QStringLiteral("--tftp-port"), &portText, &missing);
    if (missing || args.size() != 2)
        return ctx.usage();
    bool portOk = false;
    const uint port = portText.toUInt(&portOk);
    if (hasPort && (!portOk || port == 0 || port > 0xFFFF))
        return ctx.usage();
    if (!ctx.checkValue(QStringLiteral("NUMBER"), ValueForm::AccountNumber, args.at(0)))
        return ExitRefused;
    if (int rc = ctx.begin())
        return rc;

    const QString number = args.at(0).toUpper();
    const QString idText = ctx.db().FindAccountId(number);
    if (idText.isEmpty())
        return ctx.refuse(QStringLiteral("Account %1 does not exist.").arg(number));
    UploadSettings settings = LoadUploadSettings(ctx.db().accountDatabase(), idText.toInt());
    if (settings.ModuleAddress.isEmpty())
        return ctx.refuse(QStringLiteral("Account %1 has no module IP address.").arg(number));
    if (hasPort)
        settings.TftpPort = quint16(port);

    FirmwareUpload upload;
    if (const QString refusal = upload.claim(ctx.db(), idText.toInt()); !refusal.isEmpty())
        return ctx.refuse(refusal);
    upload.setSettings(settings);
    TdmdMain &main = ctx.db();
    upload.setAuditWriter([&main](int code, const QString &subject) { main.WriteLogEvent(code, subject); });
    QTextStream err(stderr);
    QObject::connect(&upload, &FirmwareUpload::logLine, [&ctx](const QString &line) {
        ctx.out() << line << Qt::endl;
    });
    // A terminal line per tenth of the file: enough to watch, cheap to print.
    int shownTenth = -1;
    QElapsedTimer clock;
    QObject::connect(&upload, &FirmwareUpload::transferStarted, [&](const QString &name, qint64 size) {
        clock.start();
        shownTenth = -1;
        if (TerminalDialogs::progressDrawn())
            err << "Writing " << name << " (" << size << " bytes)" << Qt::endl;
    });
    QObject::connect(&upload, &FirmwareUpload::transferProgress, [&](qint64 bytes, qint64 size) {
        if (!TerminalDialogs::progressDrawn())
            return;
        const int tenth = size > 0 ? int(bytes * 10 / size) : 10;
        if (tenth == shownTenth)
            return;
        shownTenth = tenth;
        const QString rate = TransferRateText(bytes, clock.nsecsElapsed());
        err << "Sent: " << bytes << " of " << size;
        if (!rate.isEmpty())
            err << "  Bytes/Sec: " << rate;
        err << Qt::endl;
    });

    if (!upload.activateServer())
        return ctx.refuse(QStringLiteral("The TFTP server cannot listen on port %1.").arg(settings.TftpPort));

    const FirmwareUpload::Start start = upload.upload(QFileInfo(args.at(1)).absoluteFilePath());
    switch (start) {
    case FirmwareUpload::Start::Waiting:
        break;
    case FirmwareUpload::Start::ConnectFailed:
    case FirmwareUpload::Start::SendFailed:
        return 11;   // as the other module commands: 10 + connect failed
    default:
        return ExitRefused;
    }
    bool completed = false;
    QEventLoop loop;
    QObject::connect(&upload, &FirmwareUpload::finished, &loop, [&](bool ok) {
        completed = ok;
        loop.quit();
    });
    loop.exec();
    upload.deactivateServer();
    return completed ? ExitOk : 12;   // 10 + no reply
}

} // namespace kovra
