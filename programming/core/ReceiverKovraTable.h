#pragma once
// The receiver account table window's rules without its widgets: the database
// list of accounts assigned to the receiver, Get And Merge, Set IP Table with
// its slot merge, single and whole-table deletes, table files and the search.
// Every notice and question goes through the seam; the window only shows rows.
#include "ReceiverProtocol.h"
#include "ReceiverTableEntry.h"
#include "TdmdMain.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpSocket;

namespace kovra {


struct ReceiverInfo {
    QString address;
    QString name;
    QString typeName;
    quint16 port = 3064;
    QString password;
};

class ReceiverKovraTable {
public:
    ReceiverKovraTable(TdmdMain &dm, const ReceiverInfo &receiver);
    ~ReceiverKovraTable();

    const ReceiverInfo &receiver() const { return m_receiver; }

    // The window's hooks: a receiver command starts or ends (search field, Done
    // and the commands follow it), the connection comes up or goes down
    // (lblStatus), the displayed table changed while a command runs.
    std::function<void(bool running)> commandRunning;
    std::function<void(bool online)> connectionChanged;
    std::function<void()> rowsChanged;

    // Before opening: claims the receiver for as long as this object lives, so
    // no other console changes it or writes its table meanwhile. Empty when
    // held (or the receiver is not in the list), else the refusal.
    QString claim();

    // Opening: the database list and audit event 115.
    void open();

    // The displayed table (tblIPAll).
    const QList<ReceiverTableEntry> &rows() const { return m_all; }
    bool busy() const { return m_busy; }
    bool addEnabled() const { return m_addEnabled; }
    // Delete and Delete ALL act on the receiver's entries: only on a table
    // read from it, never on the rows of a loaded file.
    bool deleteEnabled() const { return m_deleteEnabled && m_readFromReceiver; }
    bool setEnabled() const { return m_setEnabled; }
    bool readFromReceiver() const { return m_readFromReceiver; }

    bool GetAndMerge();
    bool SetIPTable();
    // row: index into rows(). False when nothing was deleted.
    bool Delete(int row);
    // Service login only (the window shows the button). Stops at the first entry
    // that cannot be deleted.
    void DeleteAll();
    // Add: false (with the maximum notice) when the table is full.
    bool AddAllowed();
    // A row the assignment window appends.
    void AppendRow(const ReceiverTableEntry &row);
    bool SaveTable();
    bool LoadTable();
    // First row whose account begins with the text, ignoring case; -1 when none.
    int FindAccount(const QString &prefix) const;
    // Accounts Set IP Table could not place for want of a free slot.
    QStringList notPlaced() const { return m_notPlaced; }

    // Database accounts assigned to the receiver (tblIPLocal / tblIPLocal2).
    QList<ReceiverTableEntry> DatabaseList(bool forSet) const;
    // The 1024 slotTable with the database accounts merged in; unplaced accounts listed.
    static QList<ReceiverTableEntry> SlotMerge(const QList<ReceiverTableEntry> &slotTable,
                                               QList<ReceiverTableEntry> local, QStringList *notPlaced);
    static QList<ReceiverTableEntry> Merge(const QList<ReceiverTableEntry> &remote,
                                           QList<ReceiverTableEntry> local);

    // Grid drawing: Software as "01.40" for 320, Supervised "Yes" / "No ".
    static QString SoftwareText(quint16 software);
    static QString SupervisedText(qint64 supervised);
    static QString EntryLabel(int row, int count);   // row 0-based; -1 with a count: no current row

    // Tests: shorter waits.
    void setTimeoutDivisor(int divisor);
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setPauseMs(int ms) { m_pauseMs = ms; }
    QTcpSocket *CmdPort1() const { return m_socket.get(); }

private:
    friend class ReceiverCommandRun;
    bool connectStep();
    bool deleteRow(int row);
    void closeConnection();
    void setRunning(bool running);
    void updateSetEnabled() { m_setEnabled = m_all.size() <= ReceiverTableEntries; }
    void traceStage(const QString &stage, const QByteArray &image) const;
    void sortRows();

    TdmdMain &m_dm;
    ReceiverInfo m_receiver;
    RecordClaim m_claim;
    std::unique_ptr<QTcpSocket> m_socket;
    ReceiverLink m_link;
    QList<ReceiverTableEntry> m_all;
    QByteArray m_image2;
    QStringList m_notPlaced;
    bool m_busy = false;
    bool m_deleteAll = false;
    bool m_readFromReceiver = false;   // the displayed rows came from Get And Merge
    bool m_addEnabled = false;
    bool m_deleteEnabled = false;
    bool m_setEnabled = false;
    int m_connectTimeoutMs = 10000;
    int m_pauseMs = 1000;
};

} // namespace kovra
