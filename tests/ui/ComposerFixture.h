#pragma once

// A composer in a window of its own, on a model with its own task file whose
// default service is a fake codex program (so a send is a real run).

#include "model/ModelTestSupport.h"
#include "ui/Composer.h"
#include "ui/RequestEditor.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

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

    FakeProgram codex;
    ModelTest::Storage storage;
    std::unique_ptr<AppModel> model;
    QWidget window;
    Composer *composer = nullptr;
};
