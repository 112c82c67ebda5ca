#pragma once
// The programming window's rules without its widgets: one account's option
// rows, the link settings fixed when it opens, the module commands
// (get, set-then-verify, get-all, set-all-then-verify, reset, lead-out) with
// their questions and result notices, the imports, the template and the print,
// and the window state they leave (reset required, account record changed,
// string sync flags, edit count). The window and kovra-cli both run these;
// every notice goes through the dialog seam.
#include "CommResult.h"
#include "FirmwareUpload.h"
#include "FrontEnd.h"
#include "KeyProgramming.h"
#include "KovraOptionRow.h"
#include "LinkSettings.h"
#include "OptionEditor.h"
#include "TdmdMain.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace kovra {

class TdmdCommunication;

struct ImportOutcome {
    bool refused = false;     // the module's account number belongs to another account
    bool accountCodeKept = false;   // the module's account code is no account number: not imported
    bool cancelled = false;
    int changed = 0;          // rows whose database value changed
};

// A value given for the module (kovra-cli): what the write came to and
// whether the module holds the value now (read back equal).
struct SetValueOutcome {
    std::optional<CommResult> result;   // nullopt: nothing was sent
    bool taken = false;
};

class RemoteProgramming : public ProgrammingHandover, public KeyProgrammingHost {
public:
    // The link must already be connected to the data module (ConnectToDataModule).
    RemoteProgramming(TdmdMain &dm, TdmdCommunication &link, int kovraId);

    // Before opening: claims the account for as long as this object lives, so
    // no other console changes it or talks to its module meanwhile. Empty when
    // held, else the refusal ("Account ... is in use by ..."); the window then
    // does not open and the command stops.
    QString claim();

    // Opening: every Current Value of the account emptied (kept when asked, for
    // importing what an earlier run read), rows and link settings loaded,
    // session and flags cleared. False when the account is gone.
    bool open(bool keepCurrentValues = false);

    int kovraId() const { return m_kovraId; }   // changes after an accepted account update
    // How the module is reached: address, port, installer code and key as the
    // account held them at opening, changed only by a written installer code
    // and a key change.
    const LinkSettings &settings() const { return m_settings; }
    // The code upload reaches the module the same way.
    UploadSettings uploadSettings() const;
    const KovraOptionList &rows() const { return m_rows; }
    // After the account's rows changed (the option editor saved, a value was
    // stored): the rows again, and the account's number and generation at the
    // next module command.
    void reloadRows();
    QString accountNumber() const;   // KovraAccount

    // Row (1-based) of an option given by its display number ("026") or its
    // name ("EMail1", any case); 0 when the account has no such option.
    int findRow(const QString &option) const;

    // The key halves are never written as options: the key window programs them.
    bool isKeyHalf(int row) const;
    // Free-text options that may legitimately be empty on the module.
    static bool IsStringOption(const QString &optionNumber);
    // Module and database agree, and for a string option its value is known.
    bool inStep(int row) const;
    // The module's value of a string option is known (read or written).
    void UpdateStringSyncFlags(const QString &optionNumber);

    // The window asks before writing; a command line is itself the request.
    void setAskBeforeWriting(bool ask) { m_askBeforeWriting = ask; }

    // --- editing --------------------------------------------------------------
    enum class EditTarget { Nothing, ReadOnly, KeyWindow, OptionEditor };
    // What Edit opens for a row; a read-only option has had its message.
    EditTarget editTarget(int row);
    OptionEditorInput editorInput(int row) const;
    // The key the key window starts from: 32 "0" when the account has none.
    QString keyWindowKey() const;
    // Opens the key window on keyWindowKey(); true when it closed accepted.
    // The window sets it; without it the key halves cannot be changed here.
    std::function<bool(const QString &existingKey)> openKeyWindow;
    // The key window for a key half. When the module took a new key, wholly or
    // halfway, the record changed, the rows reload and the window talks under
    // that key from now on; true then.
    bool runKeyWindow();
    // After the option editor closed: a new installer code is offered for
    // writing at once. True when the question was asked and answered Yes.
    bool offerSetNow();

    // ProgrammingHandover, for the option editor.
    void setPreviousInstallerCode(const QString &code) override;
    void requestSetNow() override { m_setNowRequested = true; }
    int countEdit() override
    {
        m_accountStale = true;   // the editor has saved a value
        return ++m_editCount;
    }
    // KeyProgrammingHost, for the key window.
    void keyProgrammed() override { m_resetRequired = true; }
    void moduleKeyChanged(const QString &key) override;
    QString moduleInstallerCode() const override;
    int editCount() const { return m_editCount; }
    QString previousInstallerCode() const { return m_previousInstallerCode; }

    // --- module commands ------------------------------------------------------
    // Each command applies the link settings (the account's number and
    // generation read again only after a change), runs, shows at most one notice for
    // its result and returns it; nullopt when nothing was sent (read-only
    // option, key half, question declined).
    std::optional<CommResult> getOption(int row);
    std::optional<CommResult> setOption(int row);   // write, then read back
    // Writes value instead of the database value; the caller stores it when taken.
    SetValueOutcome setOptionTo(int row, const QString &value);
    CommResult getAll();
    std::optional<CommResult> setAll();             // write all, then read all back
    CommResult reset();
    CommResult leadOut();   // ends the console session; shows nothing
    void sendLeadOut();     // the same, its result ignored

    // --- values last read into the database -----------------------------------
    // One row; true when its database value changed. "Nothing was imported." otherwise.
    bool importValue(int row);
    ImportOutcome importAll();
    // The account record in line with the option rows after an import.
    void updateAccountAfterImport();
    // The account's option values as a template file (asks for the name / given name).
    bool saveTemplate();
    bool saveTemplate(const QString &fileName);
    ReportData report() const;
    bool print();

    // --- closing ----------------------------------------------------------------
    // True when options need a reset and the person wants it now: the close is
    // refused and reset() runs, the window closes a second later.
    bool resetBeforeClose();
    // The close goes on: the open session ends (its failure ignored).
    void closing();
    // The auto-logout closes the window: no question may block it.
    void prepareAutoLogout() { m_resetRequired = false; }

    bool resetRequired() const { return m_resetRequired; }
    void clearResetRequired() { m_resetRequired = false; }
    bool accountRecordChanged() const { return m_accountRecordChanged; }
    void setAccountRecordChanged() { m_accountRecordChanged = true; }
    bool sessionOpen() const;
    // The update question after crUpdateRequired was answered No: the window closes.
    bool closeRequested() const { return m_closeRequested; }
    // It was answered Yes: the account now has the module's generation (new kovraId()).
    bool accountUpdated() const { return m_accountUpdated; }

private:
    void loadLink();
    void readRows();   // the rows only: the account's own fields did not change
    bool mayWrite(int row, bool keyWindow);
    CommResult writeRow(int row, const QString &value, bool *taken = nullptr);
    // The module holds this installer code from now on.
    void installerCodeWritten(const QString &code);
    void readCurrentAddress();
    // After Get All or Set All: the current address, the notice, every value known.
    void wholeTransferDone(CommResult result, const QString &finished);
    void showResult(CommResult result);
    void updateAccount();
    bool synced(const QString &optionNumber) const;
    // Import of one row inside the caller's transaction.
    bool importRow(const KovraOptionRow &row);
    bool refuseAccountCode(const KovraOptionRow &row);
    void storeRowValue(const KovraOptionRow &row, const QString &value);

    TdmdMain &m_dm;
    TdmdCommunication &m_link;
    int m_kovraId;
    RecordClaim m_claim;
    LinkSettings m_settings;
    bool m_accountStale = true;   // account number and generation to be read again
    KovraOptionList m_rows;
    QSet<QString> m_synced;   // string options whose module value is known
    QString m_previousInstallerCode;
    int m_editCount = 0;
    bool m_setNowRequested = false;
    bool m_askBeforeWriting = true;
    bool m_resetRequired = false;
    bool m_accountRecordChanged = false;
    bool m_closeRequested = false;
    bool m_accountUpdated = false;
    bool m_keyChanged = false;   // during the key window: the module took another key
};

} // namespace kovra
