#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The file panel's Type column names folders and drives in a context newer
// than the shipped Chinese file, which still has those words under the file
// dialog's context: look them up there.
class FileTypeNames : public QTranslator
{
public:
    FileTypeNames(const QTranslator &base, QObject *parent) : QTranslator(parent), m_base(base) { }

    QString translate(
        const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return m_base.translate("QFileDialog", sourceText, disambiguation, n);
    }

    bool isEmpty() const override { return false; }

private:
    const QTranslator &m_base;
};

} // namespace

bool QtTranslations::install(QCoreApplication &app, const QString &folder)
{
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // A named file, not the locale's search: the texts must be Chinese even
    // when the process runs under an English or C locale. qtbase covers every
    // module whose texts this program can show (widgets, dialogs, network).
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(new FileTypeNames(*translator, translator));
    return QCoreApplication::installTranslator(translator);
}
