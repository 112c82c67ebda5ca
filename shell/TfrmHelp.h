#pragma once
// "Kovra Console | Help": the Markdown manual shown by the console itself, for
// desktops that have nothing to open it with.
#include "TBaseForm.h"

class QTextBrowser;

namespace kovra {

class TfrmHelp : public TBaseForm {
    Q_OBJECT
public:
    explicit TfrmHelp(QWidget *parent = nullptr);
    ~TfrmHelp() override;

    // The open help window, null when none.
    static TfrmHelp *current();

    // False when the file cannot be read.
    bool loadMarkdown(const QString &path);

private:
    QTextBrowser *m_txtManual;
};

} // namespace kovra
