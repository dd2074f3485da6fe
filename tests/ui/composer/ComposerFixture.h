#pragma once

// A composer in a window of its own, on a model with its own task file whose
// default service is a fake codex program (so a send is a real run).

#include "model/ModelTestSupport.h"
#include "platform/OpenPanel.h"
#include "ui/composer/Composer.h"
#include "ui/composer/FolderMenu.h"
#include "ui/composer/RequestEditor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWidget>

// Answers the file and folder panel the way a person would, with fixed choices.
class AnsweringPanel : public OpenPanel
{
public:
    QList<QUrl> answer;
    QList<Options> asked;
    QList<QUrl> run(const Options &options) override
    {
        asked.append(options);
        return answer;
    }
};

struct ComposerFixture
{
    // mode: the fake codex's "exec-mode" ("hang" keeps a run going until stopped).
    explicit ComposerFixture(const QByteArray &mode = QByteArray()) : codex(ModelTest::codexScript())
    {
        ModelTest::writeNote(codex, QStringLiteral("exec-mode"), mode);
        ModelTest::useServers(nullptr, nullptr);
        LocalData data;
        data.defaultService = Service::codex;
        data.settings.codexPath = codex.path();
        storage.write(data);
        model = storage.model();
        model->setOpenPanel(panel);
        composer = new Composer(*model, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(21, 12, 21, 21);
        layout->addWidget(composer);
        window.resize(640, 200);
        window.show();
        window.activateWindow();
    }

    RequestEditor *editor() const { return composer->editor(); }
    int sentTasks() const { return int(model->data().tasks.size()); }
    bool busy() const { return model->selection() && model->isRunning(*model->selection()); }

    // The folder menu's items: their texts ("-" for a divider) and which are enabled.
    QStringList menuItems(QStringList *enabled = nullptr) const
    {
        std::unique_ptr<QMenu> menu(composer->folderMenu()->makeMenu(nullptr));
        QStringList texts;
        for (QAction *action : menu->actions()) {
            // As shown: "&&" is a literal "&", and no item has a shortcut letter.
            QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
            if (!QKeySequence::mnemonic(text).isEmpty())
                text.prepend(QStringLiteral("<mnemonic>"));
            text.replace(QStringLiteral("&&"), QStringLiteral("&"));
            texts.append(text);
            if (enabled && !action->isSeparator() && action->isEnabled())
                enabled->append(text);
        }
        return texts;
    }

    // Triggers the folder menu's item with this text.
    void chooseMenuItem(const QString &text) const
    {
        std::unique_ptr<QMenu> menu(composer->folderMenu()->makeMenu(nullptr));
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action->trigger();
        }
        QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
    }

    // Drags the data over the composer and drops it; whether the drop was
    // accepted. `whileOver`: the composer's drop-target state during the drag.
    bool drop(QMimeData *data, bool *whileOver = nullptr) const
    {
        const QPoint point = composer->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(composer, &enter);
        if (whileOver)
            *whileOver = composer->dropTarget();
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(composer, &dropped);
        return dropped.isAccepted();
    }

    std::shared_ptr<AnsweringPanel> panel = std::make_shared<AnsweringPanel>();
    FakeProgram codex;
    ModelTest::Storage storage;
    std::unique_ptr<AppModel> model;
    QWidget window;
    Composer *composer = nullptr;
};
