#pragma once
// The programming window's rules without its widgets: one account's option
// rows, the link settings loaded before every command, the module commands
// (get, set-then-verify, get-all, set-all-then-verify, reset, lead-out) with
// their questions and result notices, and the window state they leave
// (reset required, account record changed, string sync flags). The window and
// kovra-cli both run these; every notice goes through the dialog seam.
#include "CommResult.h"
#include "KovraOptionRow.h"
#include "LinkSettings.h"

#include <QSet>
#include <QString>
#include <optional>

namespace kovra {

class TdmdCommunication;
class TdmdMain;

class RemoteProgramming {
public:
    // The link must already be connected to the data module (ConnectToDataModule).
    RemoteProgramming(TdmdMain &dm, TdmdCommunication &link, int kovraId);

    // Opening: every Current Value of the account emptied, rows and link
    // settings loaded, session and flags cleared. False when the account is gone.
    bool open();

    int kovraId() const { return m_kovraId; }   // changes after an accepted account update
    const LinkSettings &settings() const { return m_settings; }
    const KovraOptionList &rows() const { return m_rows; }
    void reloadRows();

    // Row (1-based) of an option given by its display number ("026") or its
    // name ("EMail1", any case); 0 when the account has no such option.
    int findRow(const QString &option) const;

    // The key halves are never written as options: the key window programs them.
    bool isKeyHalf(int row) const;
    // Free-text options that may legitimately be empty on the module.
    static bool IsStringOption(const QString &optionNumber);
    // Module and database agree, and for a string option its value is known.
    bool inStep(int row) const;

    // The window asks before writing; a command line is itself the request.
    void setAskBeforeWriting(bool ask) { m_askBeforeWriting = ask; }
    // Set by the option editor when it opens option 006: the code the module still holds.
    void setPreviousInstallerCode(const QString &code) { m_previousInstallerCode = code; }

    // Each command loads the link settings, runs, shows at most one notice for
    // its result and returns it; nullopt when nothing was sent (read-only
    // option, key half, question declined).
    std::optional<CommResult> getOption(int row);
    std::optional<CommResult> setOption(int row);   // write, then read back
    CommResult getAll();
    std::optional<CommResult> setAll();             // write all, then read all back
    CommResult reset();
    CommResult leadOut();   // ends the console session; shows nothing
    void sendLeadOut();     // the same, its result ignored

    bool resetRequired() const { return m_resetRequired; }
    void clearResetRequired() { m_resetRequired = false; }
    bool accountRecordChanged() const { return m_accountRecordChanged; }
    void setAccountRecordChanged() { m_accountRecordChanged = true; }
    // The update question after crUpdateRequired was answered No: the window closes.
    bool closeRequested() const { return m_closeRequested; }
    // It was answered Yes: the account now has the module's generation (new kovraId()).
    bool accountUpdated() const { return m_accountUpdated; }

private:
    void loadLink();
    void readCurrentAddress();
    // After Get All or Set All: the current address, the notice, every value known.
    void wholeTransferDone(CommResult result, const QString &finished);
    void showResult(CommResult result);

    TdmdMain &m_dm;
    TdmdCommunication &m_link;
    int m_kovraId;
    LinkSettings m_settings;
    KovraOptionList m_rows;
    QSet<QString> m_synced;   // string options whose module value is known
    QString m_previousInstallerCode;
    bool m_askBeforeWriting = true;
    bool m_resetRequired = false;
    bool m_accountRecordChanged = false;
    bool m_closeRequested = false;
    bool m_accountUpdated = false;
};

} // namespace kovra
