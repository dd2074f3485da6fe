// The skill catalog: all skills or none, and choosing among whatever it holds.
#include "FuzzSupport.h"
#include "store/TaskSkill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<TaskSkill> catalog = TaskSkill::decodeCatalog(fuzzBytes(data, size));
    if (catalog.isEmpty())
        return 0;
    // Each skill's own example and keywords as requests.
    for (const TaskSkill &skill : catalog) {
        const std::optional<TaskSkill> chosen
            = TaskSkill::resolve(QStringLiteral("auto"), skill.example, catalog);
        FUZZ_CHECK(!chosen || catalog.contains(*chosen));
        FUZZ_CHECK(TaskSkill::resolve(skill.id, QString(), catalog).has_value());
        if (!skill.keywords.isEmpty())
            TaskSkill::resolve(QStringLiteral("auto"), skill.keywords.join(u' '), catalog);
    }
    return 0;
}
