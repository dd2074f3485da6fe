#pragma once

#include "platform/Error.h"

#include <QByteArrayView>
#include <QList>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Finds where each task's messages array lies without decoding anything: walks
// the record's outer levels (the root object, its tasks array, each task
// object) and skips every other value by counting brackets, stepping over the
// contents of strings with memchr, so that the texts of a long history cost
// little more than reading them once. Throws AppError at anything it does not
// expect, valid or not (a repeated "tasks" or "messages", a key spelt with
// escapes): the caller then decodes the whole file, which decides.
class MessageArrays
{
public:
    explicit MessageArrays(QByteArrayView json) : m_p(json.data()), m_end(json.data() + json.size()) { }

    QList<QByteArrayView> find()
    {
        QList<QByteArrayView> arrays;
        bool tasks = false;
        members([&](std::string_view key) {
            if (key != "tasks") {
                skipValue();
                return;
            }
            if (tasks)
                refuse();
            tasks = true;
            expect('[');
            if (peek() == ']') {
                ++m_p;
                return;
            }
            for (;;) {
                bool messages = false;
                members([&](std::string_view member) {
                    if (member != "messages") {
                        skipValue();
                        return;
                    }
                    if (messages || peek() != '[')
                        refuse();
                    messages = true;
                    const char *start = m_p;
                    skipValue();
                    arrays.append(QByteArrayView(start, m_p - start));
                });
                if (!messages)
                    refuse();
                if (!next(']'))
                    return;
            }
        });
        skipSpace();
        if (m_p != m_end)
            refuse();
        return arrays;
    }

private:
    [[noreturn]] static void refuse() { throw AppError(QStringLiteral("任务记录不是有效的 JSON。")); }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    char peek()
    {
        skipSpace();
        if (m_p >= m_end)
            refuse();
        return *m_p;
    }

    void expect(char c)
    {
        if (peek() != c)
            refuse();
        ++m_p;
    }

    // After a member or an item: false at the closing bracket, true at a comma.
    bool next(char closing)
    {
        const char c = peek();
        ++m_p;
        if (c == closing)
            return false;
        if (c != ',')
            refuse();
        return true;
    }

    // The first quote at or after p, or null. Most strings are short keys and
    // identifiers, for which a call of memchr costs more than the search: 16
    // bytes are compared at once here instead, reading whole blocks past the
    // end into the padding.
    const char *quoteFrom(const char *p) const
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        for (; p < m_end; p += 16) {
            const int found = _mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), quote));
            if (found) {
                p += __builtin_ctz(unsigned(found));
                return p < m_end ? p : nullptr;
            }
        }
        return nullptr;
#else
        return static_cast<const char *>(std::memchr(p, '"', size_t(m_end - p)));
#endif
    }

    // At an opening quote: the bytes between the quotes, still escaped.
    std::string_view string()
    {
        expect('"');
        const char *start = m_p;
        for (;;) {
            const char *quote = quoteFrom(m_p);
            if (!quote)
                refuse();
            const char *escapes = quote;
            while (escapes > start && escapes[-1] == '\\')
                --escapes;
            m_p = quote + 1;
            if ((quote - escapes) % 2 == 0)
                return std::string_view(start, size_t(quote - start));
        }
    }

    void skipValue()
    {
        const char first = peek();
        if (first == '"') {
            string();
            return;
        }
        if (first != '{' && first != '[') {
            // A number or a literal: up to what follows it.
            while (m_p < m_end && *m_p != ',' && *m_p != '}' && *m_p != ']' && *m_p != ' ' && *m_p != '\n'
                && *m_p != '\r' && *m_p != '\t')
                ++m_p;
            return;
        }
        int depth = 0;
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == '"') {
                string();
                continue;
            }
            ++m_p;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return;
            }
        }
        refuse();
    }

    // Calls each(key) with the position at each member's value, which each
    // must step over.
    template<typename Each> void members(Each &&each)
    {
        expect('{');
        if (peek() == '}') {
            ++m_p;
            return;
        }
        do {
            const std::string_view key = string();
            if (key.find('\\') != std::string_view::npos)
                refuse();
            expect(':');
            peek();
            each(key);
        } while (next('}'));
    }

    const char *m_p;
    const char *const m_end;
};
