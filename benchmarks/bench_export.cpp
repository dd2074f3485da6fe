// Exporting a 10,000-message task (mixed replies: paragraphs, lists, code,
// tables, quotes) to PDF through the window's own bubble painter: pages per
// second, wall time, median of three runs; the file's size, and the Markdown
// export of the same task for comparison.
#include "Samples.h"
#include "app/VelkinApp.h"
#include "store/TaskDocument.h"
#include "ui/export/MarkdownExport.h"
#include "ui/export/PdfExport.h"

#include <QApplication>
#include <QBuffer>
#include <cstdio>

namespace {

// The caller asks for replies at odd i only, so i % 6 == 1 picks every third reply (1, 7, 13) for
// the rich form and the rest get plain paragraphs. Both %1 places take the same i: reply 7 is
// headed 第 7 步 and shows 21.7 in its table.
QString replyText(int i)
{
    if (i % 6 == 1)
        return QStringLiteral("### 第 %1 步\n\n先说明思路，**要点**如下：\n\n- 读取输入\n- 逐行处理\n\n"
                              "```python\nimport csv\n\ndef mean(path):\n    with open(path) as f:\n"
                              "        rows = list(csv.reader(f))\n    return len(rows)\n```\n\n"
                              "| 列 | 平均 |\n|:--|--:|\n| 温度 | 21.%1 |\n| 湿度 | 63.0 |\n\n"
                              "> 提示：文件很大时分块读取。\n")
            .arg(i);
    // The remainder keeps the count between 1 and 9 and depends on i alone, so lengths vary but
    // each run of the program gets the same text: i = 3 gives 23757 % 9 = 6, thus 7 copies.
    return QStringLiteral("这是一段用于测试的中文内容，包含一些**重点**和 `代码` 片段。")
        .repeated(1 + (i * 7919) % 9);
}

TaskDocument longTask(int count)
{
    TaskDocument task;
    task.title = QStringLiteral("一万条消息的任务");
    task.model = QStringLiteral("deepseek-chat");
    for (int i = 0; i < count; ++i) {
        Message message;
        // Even indexes are questions and odd ones replies; replyText's choice by i % 6 relies on
        // this order.
        message.role = i % 2 == 0 ? Message::Role::user : Message::Role::assistant;
        if (message.role == Message::Role::assistant)
            message.service = Service::deepSeek;
        message.text = message.role == Message::Role::user ? QStringLiteral("第 %1 个问题：请继续。").arg(i)
                                                           : replyText(i);
        task.messages.append(message);
    }
    return task;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    VelkinApp::applyLook();
    const TaskDocument task = longTask(10000);

    int pages = 0;
    qint64 bytes = 0;
    // Each run writes into a new buffer, so bytes is the size of one file, not a sum. The lambda
    // overwrites pages and bytes, leaving the last run's values for the report.
    const Samples pdf = Samples::measure(3, [&] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        pages = PdfExport::write(task, {}, buffer);
        bytes = buffer.size();
    });
    // Samples are in milliseconds; the report and the page rate need seconds.
    const double seconds = Samples::median(pdf.wall) / 1000.0;
    std::printf(
        "PDF of 10,000 messages: %d pages, %.1f MB, median %.2f s wall (%.2f s CPU): %.0f pages per second\n",
        pages, double(bytes) / (1 << 20), seconds, Samples::median(pdf.cpu) / 1000.0, pages / seconds);

    qsizetype characters = 0;
    const Samples markdown
        = Samples::measure(3, [&] { characters = MarkdownExport::document(task, {}).size(); });
    std::printf("Markdown of the same task: %lld characters, median %.1f ms wall\n", qlonglong(characters),
        Samples::median(markdown.wall));
    return 0;
}
