// A window that drags the files it is given as soon as it is pressed, as a
// file manager does, and prints how the drop ended: "dropped copy" when the
// target took the files, "dropped nothing" when it refused them. Test tool.
//   usage: drag-source FILE...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class DragSource : public QWidget
{
public:
    explicit DragSource(QList<QUrl> files) : m_files(std::move(files)) { setWindowTitle(QStringLiteral("drag-source")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x1b, 0x5e, 0x20));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("drag-source"));
    }

    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(m_files);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::puts(action == Qt::CopyAction ? "dropped copy" : "dropped nothing");
        std::fflush(stdout);
    }

private:
    const QList<QUrl> m_files;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<QUrl> files;
    for (const QString &path : QCoreApplication::arguments().sliced(1))
        files.append(QUrl::fromLocalFile(path));
    DragSource source(files);
    source.resize(400, 300);
    source.show();
    return app.exec();
}
