#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class AppModel;
class QAbstractButton;

// Under the welcome's subtitle while no service can be used yet (no DeepSeek
// key, no WorkBuddy token, no Codex CLI found): one calm card whose buttons
// open the matching configuration sheet. It goes once any service is set up.
class FirstRunCard : public QWidget
{
    Q_OBJECT

public:
    explicit FirstRunCard(AppModel &model, QWidget *parent = nullptr);

    // Whether it is wanted now (the welcome view decides whether it is seen).
    bool isWanted() const { return m_wanted; }
    QAbstractButton *button(const QString &title) const;

signals:
    void wantedChanged(bool wanted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    bool m_wanted = false;
    std::optional<QString> m_codexPath; // the setting the Codex search was made for
    bool m_codexFound = false;
};
