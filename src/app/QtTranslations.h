#pragma once

#include <QString>

class QCoreApplication;

// Qt draws some texts itself: the file panel, a text field's context menu,
// standard dialog buttons. Our own texts are Chinese whatever the locale, so
// Qt's are made to match.
namespace QtTranslations {

// Installs Qt's Simplified Chinese texts on the application from the given
// folder (Qt's own translations folder by default). False when the file is
// missing or unreadable: Qt's English texts then stay, and nothing is shown.
bool install(QCoreApplication &app, const QString &folder = {});

} // namespace QtTranslations
