#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small PDF files written byte by byte for tests, so the text layer is exactly
// what the test says it is (a general PDF writer may reflow or remap text).
namespace PdfFixture {

// One page per entry, each holding its text as one line (a page with empty
// text has no text layer at all). Any Unicode text is allowed: glyphs come from
// a font the reader substitutes, and a ToUnicode map gives back the characters.
QByteArray withPages(const QStringList &pages);

// One page holding only a drawn picture, like a scan without recognised text.
QByteArray withoutText();

// Encrypts a PDF so that it opens only with the password, using the qpdf tool.
// Returns an empty array when qpdf is missing or fails.
QByteArray locked(const QByteArray &pdf, const QString &password);

} // namespace PdfFixture
