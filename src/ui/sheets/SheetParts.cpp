#include "ui/sheets/SheetParts.h"

#include "ui/style/Theme.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace SheetParts {

QVBoxLayout *column(QDialog *dialog, int width, int padding, int spacing)
{
    dialog->setAutoFillBackground(true);
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, Theme::header());
    palette.setColor(QPalette::WindowText, Theme::label());
    dialog->setPalette(palette);
    dialog->setFont(Theme::font(13));
    dialog->setFixedWidth(width);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(17, QFont::Bold));
    return label;
}

QLabel *note(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setAccessibleName(text);
    // Some air beside the text, as the platform's push buttons have.
    button->setMinimumWidth(button->sizeHint().width() + 16);
    return button;
}

void makeDefault(QPushButton *button)
{
    button->setDefault(true);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Theme::cyan());
    palette.setColor(QPalette::ButtonText, Theme::canvas());
    button->setPalette(palette);
}

void fitHeight(QDialog *dialog)
{
    // A part that has just hidden a child has only marked its own layout
    // dirty; the sheet's layout may still hold that part's old size. Settle
    // the parts from the inside out, so each passes its new size up.
    const QList<QWidget *> parts = dialog->findChildren<QWidget *>();
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (QLayout *inner = (*part)->layout())
            inner->activate();
    }
    QLayout *layout = dialog->layout();
    layout->invalidate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                   : layout->totalSizeHint().height();
    dialog->setFixedHeight(height);
}

} // namespace SheetParts
