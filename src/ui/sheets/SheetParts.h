#pragma once

class QColor;
class QDialog;
class QLabel;
class QPushButton;
class QString;
class QVBoxLayout;
class QWidget;

// Pieces every sheet is made of.
namespace SheetParts {
// Gives the dialog the sheet background and a column with the padding and
// spacing on every side; the dialog keeps the fixed width.
QVBoxLayout *column(QDialog *dialog, int width, int padding, int spacing);
// The bold title-2 title.
QLabel *title(const QString &text, QWidget *parent);
// Wrapping plain text in one colour at 13 points.
QLabel *note(const QString &text, const QColor &colour, QWidget *parent);
// A push button that Return does not reach unless it is the default one.
QPushButton *button(const QString &text, QWidget *parent);
// The accent look of the default button.
void makeDefault(QPushButton *button);
// Sizes the dialog's height to its content at its fixed width.
void fitHeight(QDialog *dialog);
} // namespace SheetParts
