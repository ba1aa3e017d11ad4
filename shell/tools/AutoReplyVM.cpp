/*
 * Keeps an editable tree of rules and triggers in step with one stored record. The constructor
 * builds the tree from that record and connects each object only after its values are set, so
 * loading writes nothing back. From then on, changed properties and lists end in writeBack, which
 * rebuilds the record's rule list from the tree, while the on/off switch goes through saveSwitch.
 * Both read the current record first, so that each leaves the other's part as it was stored.
 */
#include "shell/tools/AutoReplyVM.h"

#include "core/service/LocalServices.h"

namespace Corvanti::Tools {

using Core::Models::AutoReplyItemInfoModel;
using Core::Models::AutoReplyItemModel;
using Core::Models::AutoReplyModel;

namespace {
constexpr int TriggerBlock = 10000; // a rule's triggers are numbered rule * 10000 + n
}

AutoReplyVM::AutoReplyVM(std::shared_ptr<Core::Service::IAutoReplyService> service, QObject *parent)
    : ObservableObject(parent), m_service(std::move(service))
{
    const AutoReplyModel record = m_service->GetAutoReply();
    m_UseAutoReply = record.UseAutoReply;
    for (const AutoReplyItemModel &stored : record.Datas) {
        auto *rule = new AutoReplyItemVM(this);
        rule->setIndex(stored.Index);
        rule->setNotes(stored.Notes);
        rule->setUseGroup(stored.UseGroup);
        for (const AutoReplyItemInfoModel &t : stored.Datas) {
            auto *trigger = new AutoReplyItemInfoVM(rule);
            trigger->setIndex(t.Index);
            trigger->setAllEquals(t.AllEquals);
            trigger->setKeyWord(t.KeyWord);
            wireTrigger(trigger);
            rule->m_datas.append(trigger);
        }
        wireRule(rule);
        m_datas.append(rule);
    }
    connect(this, &ObservableObject::PropertyChanged, this, &AutoReplyVM::saveSwitch);
}

void AutoReplyVM::wireRule(AutoReplyItemVM *rule)
{
    connect(rule, &ObservableObject::PropertyChanged, this, &AutoReplyVM::writeBack);
    connect(rule, &AutoReplyItemVM::DatasChanged, this, &AutoReplyVM::writeBack);
}

void AutoReplyVM::wireTrigger(AutoReplyItemInfoVM *trigger)
{
    connect(trigger, &ObservableObject::PropertyChanged, this, &AutoReplyVM::writeBack);
}

AutoReplyItemVM *AutoReplyVM::OnClick()
{
    auto *rule = new AutoReplyItemVM(this);
    // Numbering goes on from the last rule, not from the count: after rules 1, 2 and 5 the next is
    // 6.
    rule->setIndex(m_datas.isEmpty() ? 1 : m_datas.last()->Index() + 1);
    wireRule(rule);
    m_datas.append(rule);
    emit DatasChanged();
    writeBack();
    return rule;
}

AutoReplyItemInfoVM *AutoReplyVM::OnItemClick(AutoReplyItemVM *rule)
{
    // The rule must still be in this tree; a null or removed one gets no trigger and nothing is
    // written.
    if (!rule || !m_datas.contains(rule))
        return nullptr;
    auto *trigger = new AutoReplyItemInfoVM(rule);
    const int base = rule->Index() * TriggerBlock;
    // Only the last trigger's number within its block counts up: rule 3 ending in 30004 gives
    // 30000 + 4 + 1 = 30005, and an empty rule 3 starts at 30001.
    trigger->setIndex(rule->m_datas.isEmpty() ? base + 1 : base + rule->m_datas.last()->Index() % TriggerBlock + 1);
    wireTrigger(trigger);
    rule->m_datas.append(trigger);
    emit rule->DatasChanged(); // writes back
    emit DatasChanged();
    return trigger;
}

void AutoReplyVM::Delete(AutoReplyItemVM *rule)
{
    if (!rule || !m_datas.removeOne(rule))
        return;
    // Disconnected first, because the object lives on until the event loop deletes it and a late
    // change must not cause another write.
    rule->disconnect(this);
    rule->deleteLater();
    emit DatasChanged();
    writeBack();
}

void AutoReplyVM::DeleteItem(AutoReplyItemInfoVM *trigger)
{
    if (!trigger)
        return;
    // The caller names no rule, so each rule's list is asked to give the trigger up. The signal of
    // the rule that held it does the writing.
    for (AutoReplyItemVM *rule : std::as_const(m_datas))
        if (rule->m_datas.removeOne(trigger)) {
            trigger->disconnect(this);
            trigger->deleteLater();
            emit rule->DatasChanged();
            emit DatasChanged();
        }
}

void AutoReplyVM::writeBack()
{
    AutoReplyModel record = m_service->GetAutoReply();
    record.Datas.clear();
    for (const AutoReplyItemVM *rule : std::as_const(m_datas)) {
        AutoReplyItemModel stored;
        stored.Index = rule->Index();
        stored.Notes = rule->Notes();
        stored.UseGroup = rule->UseGroup();
        for (const AutoReplyItemInfoVM *t : rule->m_datas)
            stored.Datas.append({t->Index(), t->KeyWord(), t->AllEquals()});
        record.Datas.append(stored);
    }
    m_service->Update(record);
}

void AutoReplyVM::saveSwitch(const QString &name)
{
    AutoReplyModel record = m_service->GetAutoReply();
    if (name == QLatin1String("UseAutoReply"))
        record.UseAutoReply = UseAutoReply();
    m_service->Update(record);
}

} // namespace Corvanti::Tools
