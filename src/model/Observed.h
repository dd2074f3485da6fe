#pragma once

#include <QObject>
#include <utility>

// One stored property of an observable object: the value and the change signal
// that must accompany every write. The value can only be replaced through
// set() or changed through update(), both of which emit, so no code path can
// change it without telling the views.
//
// SkipEqual: assigning a value equal to the current one stores nothing and
// emits nothing. Changes made through update() (one entry of a map or set)
// always emit.
template<typename Owner, typename T, bool SkipEqual> class Observed
{
public:
    using Signal = void (Owner::*)();

    Observed(Owner *owner, Signal signal, T initial = T())
        : m_owner(owner), m_signal(signal), m_value(std::move(initial))
    { }
    Observed(const Observed &) = delete;
    Observed &operator=(const Observed &) = delete;

    const T &get() const { return m_value; }
    // Counts the writes: equal generations mean the value has not been touched.
    quint64 generation() const { return m_generation; }

    void set(T value)
    {
        if constexpr (SkipEqual) {
            if (value == m_value)
                return;
        }
        m_value = std::move(value);
        ++m_generation;
        (m_owner->*m_signal)();
    }

    // Applies change to the value in place and emits.
    template<typename Change> void update(Change &&change)
    {
        std::forward<Change>(change)(m_value);
        ++m_generation;
        (m_owner->*m_signal)();
    }

private:
    Owner *m_owner;
    Signal m_signal;
    T m_value;
    quint64 m_generation = 1;
};
