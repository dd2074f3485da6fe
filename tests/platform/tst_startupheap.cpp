// The start-up heap: memory handed out after prepare() lies in 2 MiB pages
// where the kernel offers them, so start-up's fresh memory costs a few faults
// rather than one per 4 KiB.
#include "platform/StartupHeap.h"

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <vector>

namespace {

// AnonHugePages of the mapping holding address, in kB; -1 when not found.
long hugeKilobytesAround(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const auto where = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool okStart = false;
        bool okEnd = false;
        // A mapping's first line: "start-end perms offset device inode path".
        const quintptr start = dash > 0 ? line.left(dash).toULongLong(&okStart, 16) : 0;
        const quintptr end = space > dash ? line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16) : 0;
        if (okStart && okEnd) {
            inside = where >= start && where < end;
        } else if (inside && line.startsWith("AnonHugePages:")) {
            return line.mid(14).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

} // namespace

class StartupHeapTest : public QObject
{
    Q_OBJECT

private slots:
    void startUpMemoryLiesInHugePages()
    {
        if (sanitized())
            QSKIP("the sanitizer's allocator has a heap of its own");
        QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!setting.open(QIODevice::ReadOnly) || setting.readAll().contains("[never]"))
            QSKIP("this kernel offers no huge pages");

        StartupHeap::prepare();
        // Small blocks, as start-up makes them, touched as they are made.
        std::vector<char *> blocks;
        for (int i = 0; i < 256; ++i) {
            auto *block = static_cast<char *>(std::malloc(64 << 10));
            for (int at = 0; at < (64 << 10); at += 4096)
                block[at] = 1;
            blocks.push_back(block);
        }
        const long huge = hugeKilobytesAround(blocks[blocks.size() / 2]);
        StartupHeap::finish();
        for (char *block : blocks)
            std::free(block);
        QVERIFY2(huge > 0, qPrintable(QString::number(huge)));
    }
};

QTEST_GUILESS_MAIN(StartupHeapTest)
#include "tst_startupheap.moc"
