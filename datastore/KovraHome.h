#pragma once
// The installation folder: udb.kdb, bdb, DB/, Export/, Import/, UPLOAD/ and
// KOVRACONSOLE.INI live here.
#include <QString>

namespace kovra {

// KOVRA_HOME when set, else the executable's folder when writable (never for
// an installed program: /usr/bin is writable for root), else the user's data
// folder. Ends without a separator.
QString ResolveKovraHome();

// The shipped templates of an installed program: <exe folder>/../share/kovra-console
// when that folder exists, else empty (a build tree). Never written to.
QString TemplatesFolder(const QString &exeDir);
QString TemplatesFolder();   // for this executable, unless overridden
void SetTemplatesFolder(const QString &folder);   // tests; empty restores the lookup

// Overrides the folder for this process (kovra-cli --home, tests).
void SetKovraHome(const QString &folder);
QString KovraHome();

// KovraHome() + "/" + relative
QString HomePath(const QString &relative);

} // namespace kovra
