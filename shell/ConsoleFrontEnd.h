#pragma once
// The console's front end: the widget dialogs plus what only the shell can
// show: the change-password window for an expired password and the first
// start's service-password window.
#include "TWidgetDialogBackend.h"

namespace kovra {

class ConsoleFrontEnd : public TWidgetDialogBackend {
public:
    bool changeExpiredPassword(TdmdMain &dm, const QString &oldPassword) override;
    QString chooseServicePassword(const QString &folder) override;
};

} // namespace kovra
