// The request editor grows with its text up to eight lines and then scrolls;
// the conversation above keeps what the reader sees while it grows.

#include "ui/WorkspaceFixture.h"
#include "ui/composer/Composer.h"
#include "ui/composer/RequestEditor.h"
#include "ui/conversation/ConversationView.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

namespace {

// The height of the editor's lines of text (all of one script here), as laid out.
qreal lineHeight(const RequestEditor *editor)
{
    return editor->document()->firstBlock().layout()->lineAt(0).height();
}

// Types text one character at a time, as a keyboard would (any script).
void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Types the lines as a person would, breaking them with Shift+Return.
void typeLines(QWidget *editor, int count)
{
    for (int line = 1; line <= count; ++line) {
        if (line > 1)
            QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        type(editor, QStringLiteral("第%1行").arg(line));
    }
}

// Whether the editor shows the cursor's line whole.
bool cursorInView(const RequestEditor *editor)
{
    const QRect cursor = editor->cursorRect();
    return cursor.top() >= 0 && cursor.bottom() <= editor->viewport()->height();
}

} // namespace

class GrowingEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void heightFollowsTheLines_data();
    void heightFollowsTheLines();
    void wrappedTextGrowsToo();
    void conversationKeepsItsPlace();
};

void GrowingEditorTest::heightFollowsTheLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("shownLines");
    QTest::newRow("one line") << 1 << 1;
    QTest::newRow("three lines") << 3 << 3;
    QTest::newRow("eight lines, the most it shows") << 8 << 8;
    QTest::newRow("twenty lines scroll") << 20 << 8;
}

void GrowingEditorTest::heightFollowsTheLines()
{
    QFETCH(int, lines);
    QFETCH(int, shownLines);
    WorkspaceTest::Workspace workspace;
    Composer *composer = workspace.view->composer();
    RequestEditor *editor = composer->editor();
    editor->setFocus();
    const int emptyComposer = composer->height();
    QCOMPARE(editor->height(), RequestEditor::oneLineHeight);

    typeLines(editor, lines);
    const int grown = RequestEditor::oneLineHeight + qCeil((shownLines - 1) * lineHeight(editor));
    QTRY_COMPARE(editor->height(), grown);
    // The composer takes the growth as a whole; nothing inside it is squeezed.
    QTRY_COMPARE(composer->height(), emptyComposer + grown - RequestEditor::oneLineHeight);
    QVERIFY(cursorInView(editor));
    QScrollBar *bar = editor->verticalScrollBar();
    if (lines <= RequestEditor::maximumLines) {
        // Every line shows, the first one too.
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->maximum(), 0);
    } else {
        QVERIFY(bar->maximum() > 0);
        QVERIFY(bar->isVisible());
        // Eight lines show while it scrolls, not eight and most of a ninth.
        const qreal shown = editor->viewport()->height() / lineHeight(editor);
        QVERIFY2(shown >= RequestEditor::maximumLines && shown < RequestEditor::maximumLines + 0.5,
            qPrintable(QString::number(shown)));
    }

    // Sending empties the editor: back to one line.
    editor->clear();
    QTRY_COMPARE(editor->height(), RequestEditor::oneLineHeight);
    QTRY_COMPARE(composer->height(), emptyComposer);
}

void GrowingEditorTest::wrappedTextGrowsToo()
{
    // One paragraph too wide for the editor takes lines of its own.
    WorkspaceTest::Workspace workspace;
    RequestEditor *editor = workspace.view->composer()->editor();
    const QString word = QStringLiteral("字");
    const int perLine = editor->viewport()->width() / QFontMetrics(editor->font()).horizontalAdvance(word);
    QVERIFY(perLine > 4);
    editor->setFocus();
    type(editor, word.repeated(perLine * 2 + perLine / 2));
    QTRY_COMPARE(editor->height(), RequestEditor::oneLineHeight + qCeil(2 * lineHeight(editor)));
    QVERIFY(cursorInView(editor));
    QCOMPARE(editor->verticalScrollBar()->value(), 0);

    // A wider window wraps it into fewer lines.
    workspace.view->resize(workspace.view->width() * 2, workspace.view->height());
    QTRY_COMPARE(editor->height(), RequestEditor::oneLineHeight + qCeil(lineHeight(editor)));
}

void GrowingEditorTest::conversationKeepsItsPlace()
{
    using namespace WorkspaceTest;
    Workspace workspace({ task(Service::deepSeek, conversation(40)) });
    workspace.model->setSelection(workspace.model->data().tasks.first().id);
    ConversationView *view = workspace.view->conversation();
    RequestEditor *editor = workspace.view->composer()->editor();
    QTRY_VERIFY(view->isAtLatest());
    QVERIFY(view->scrollTop() > 0);
    const int tallView = view->height();

    // A reader at the end stays at the end while the editor grows and shrinks.
    editor->setFocus();
    typeLines(editor, 6);
    QTRY_VERIFY(view->height() < tallView);
    QVERIFY(view->isAtLatest());
    editor->clear();
    QTRY_COMPARE(view->height(), tallView);
    QVERIFY(view->isAtLatest());

    // A reader further up keeps the same line at the top.
    view->verticalScrollBar()->setValue(view->scrollTop() / 2);
    const int readingAt = view->scrollTop();
    typeLines(editor, 6);
    QTRY_VERIFY(view->height() < tallView);
    QCOMPARE(view->scrollTop(), readingAt);
    QVERIFY(!view->isAtLatest());
}

QTEST_MAIN(GrowingEditorTest)
#include "tst_growing_editor.moc"
