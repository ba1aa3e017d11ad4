/*
 * Keeps the remarks panel of one chat contact in step with its backend record. Init fills the
 * properties from the record; from then on the object listens to its own PropertyChanged, and a
 * changed field passes through Save and copyIntoRecord into m_record and on to write. A single
 * pumpWrites coroutine sends the queued snapshots and reports through Said. Dated remarks change
 * only in memory until SaveItem puts them in the record. m_loadGeneration and m_writing tie the
 * two paths together: the first ends overtaken loads, the second holds a load back while writes
 * are out. getCountryByPhone stands apart and needs only the prefix table.
 */
#include "shell/tools/FanRemarkVM.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "shell/controls/ControlBase.h"

#include <QPointer>

namespace Corvanti::Tools {

using SupabaseClient::Models::CustomerModel;
using SupabaseClient::Models::RemakeItem;

namespace {

// The order of entries carries no meaning, as the lookup takes the longest match: "+1" and "+1242"
// can both fit a number, and the longer one wins. Each prefix keeps its leading "+", because it is
// compared with the start of the number, plus sign included.
const QList<DiallingPrefix> kPrefixes = {
    {u"+86", u"中国"},
    {u"+852", u"中国香港"},
    {u"+853", u"中国澳门"},
    {u"+886", u"中国台湾"},
    {u"+81", u"日本"},
    {u"+82", u"韩国"},
    {u"+850", u"朝鲜"},
    {u"+84", u"越南"},
    {u"+60", u"马来西亚"},
    {u"+62", u"印度尼西亚"},
    {u"+63", u"菲律宾"},
    {u"+65", u"新加坡"},
    {u"+66", u"泰国"},
    {u"+95", u"缅甸"},
    {u"+855", u"柬埔寨"},
    {u"+856", u"老挝"},
    {u"+673", u"文莱"},
    {u"+670", u"东帝汶"},
    {u"+91", u"印度"},
    {u"+92", u"巴基斯坦"},
    {u"+880", u"孟加拉国"},
    {u"+94", u"斯里兰卡"},
    {u"+977", u"尼泊尔"},
    {u"+960", u"马尔代夫"},
    {u"+975", u"不丹"},
    {u"+90", u"土耳其"},
    {u"+98", u"伊朗"},
    {u"+964", u"伊拉克"},
    {u"+962", u"约旦"},
    {u"+961", u"黎巴嫩"},
    {u"+972", u"以色列"},
    {u"+970", u"巴勒斯坦"},
    {u"+963", u"叙利亚"},
    {u"+971", u"阿拉伯联合酋长国"},
    {u"+973", u"巴林"},
    {u"+974", u"卡塔尔"},
    {u"+968", u"阿曼"},
    {u"+966", u"沙特阿拉伯"},
    {u"+965", u"科威特"},
    {u"+993", u"土库曼斯坦"},
    {u"+992", u"塔吉克斯坦"},
    {u"+996", u"吉尔吉斯斯坦"},
    {u"+998", u"乌兹别克斯坦"},
    {u"+994", u"阿塞拜疆"},
    {u"+995", u"格鲁吉亚"},
    {u"+374", u"亚美尼亚"},
    {u"+44", u"英国"},
    {u"+353", u"爱尔兰"},
    {u"+49", u"德国"},
    {u"+33", u"法国"},
    {u"+39", u"意大利"},
    {u"+34", u"西班牙"},
    {u"+351", u"葡萄牙"},
    {u"+31", u"荷兰"},
    {u"+32", u"比利时"},
    {u"+41", u"瑞士"},
    {u"+43", u"奥地利"},
    {u"+45", u"丹麦"},
    {u"+46", u"瑞典"},
    {u"+47", u"挪威"},
    {u"+358", u"芬兰"},
    {u"+352", u"卢森堡"},
    {u"+36", u"匈牙利"},
    {u"+420", u"捷克"},
    {u"+421", u"斯洛伐克"},
    {u"+48", u"波兰"},
    {u"+40", u"罗马尼亚"},
    {u"+380", u"乌克兰"},
    {u"+7", u"俄罗斯"},
    {u"+375", u"白俄罗斯"},
    {u"+372", u"爱沙尼亚"},
    {u"+371", u"拉脱维亚"},
    {u"+370", u"立陶宛"},
    {u"+386", u"斯洛文尼亚"},
    {u"+385", u"克罗地亚"},
    {u"+381", u"塞尔维亚"},
    {u"+382", u"黑山"},
    {u"+389", u"北马其顿"},
    {u"+387", u"波斯尼亚和黑塞哥维那"},
    {u"+30", u"希腊"},
    {u"+357", u"塞浦路斯"},
    {u"+354", u"冰岛"},
    {u"+423", u"列支敦士登"},
    {u"+376", u"安道尔"},
    {u"+356", u"马耳他"},
    {u"+378", u"圣马力诺"},
    {u"+379", u"梵蒂冈"},
    {u"+1", u"美国/加拿大"},
    {u"+1242", u"巴哈马"},
    {u"+1264", u"安圭拉"},
    {u"+1268", u"安提瓜和巴布达"},
    {u"+1284", u"英属维尔京群岛"},
    {u"+1345", u"开曼群岛"},
    {u"+1441", u"百慕大"},
    {u"+1473", u"格林纳达"},
    {u"+1649", u"特克斯和凯科斯群岛"},
    {u"+1664", u"蒙特塞拉特"},
    {u"+1670", u"北马里亚纳"},
    {u"+1671", u"关岛"},
    {u"+1684", u"美属萨摩亚"},
    {u"+1721", u"荷属圣马丁"},
    {u"+1758", u"圣卢西亚"},
    {u"+1767", u"多米尼克"},
    {u"+1784", u"圣文森特和格林纳丁斯"},
    {u"+1787", u"波多黎各"},
    {u"+1809", u"多米尼加共和国"},
    {u"+1868", u"特立尼达和多巴哥"},
    {u"+1869", u"圣基茨和尼维斯"},
    {u"+1876", u"牙买加"},
    {u"+52", u"墨西哥"},
    {u"+501", u"伯利兹"},
    {u"+502", u"危地马拉"},
    {u"+503", u"萨尔瓦多"},
    {u"+504", u"洪都拉斯"},
    {u"+505", u"尼加拉瓜"},
    {u"+506", u"哥斯达黎加"},
    {u"+507", u"巴拿马"},
    {u"+509", u"海地"},
    {u"+58", u"委内瑞拉"},
    {u"+57", u"哥伦比亚"},
    {u"+56", u"智利"},
    {u"+55", u"巴西"},
    {u"+54", u"阿根廷"},
    {u"+595", u"巴拉圭"},
    {u"+598", u"乌拉圭"},
    {u"+591", u"玻利维亚"},
    {u"+592", u"圭亚那"},
    {u"+593", u"厄瓜多尔"},
    {u"+594", u"法属圭亚那"},
    {u"+597", u"苏里南"},
    {u"+61", u"澳大利亚"},
    {u"+64", u"新西兰"},
    {u"+675", u"巴布亚新几内亚"},
    {u"+679", u"斐济"},
    {u"+682", u"库克群岛"},
    {u"+683", u"纽埃"},
    {u"+684", u"美属萨摩亚"},
    {u"+685", u"萨摩亚"},
    {u"+686", u"基里巴斯"},
    {u"+687", u"新喀里多尼亚"},
    {u"+688", u"图瓦卢"},
    {u"+689", u"法属波利尼西亚"},
    {u"+690", u"托克劳"},
    {u"+691", u"密克罗尼西亚联邦"},
    {u"+692", u"马绍尔群岛"},
    {u"+672", u"南极洲及外岛"},
    {u"+20", u"埃及"},
    {u"+212", u"摩洛哥"},
    {u"+213", u"阿尔及利亚"},
    {u"+216", u"突尼斯"},
    {u"+218", u"利比亚"},
    {u"+221", u"塞内加尔"},
    {u"+222", u"毛里塔尼亚"},
    {u"+223", u"马里"},
    {u"+224", u"几内亚"},
    {u"+225", u"科特迪瓦"},
    {u"+226", u"布基纳法索"},
    {u"+227", u"尼日尔"},
    {u"+228", u"多哥"},
    {u"+229", u"贝宁"},
    {u"+230", u"毛里求斯"},
    {u"+231", u"利比里亚"},
    {u"+232", u"塞拉利昂"},
    {u"+233", u"加纳"},
    {u"+234", u"尼日利亚"},
    {u"+235", u"乍得"},
    {u"+236", u"中非共和国"},
    {u"+237", u"喀麦隆"},
    {u"+238", u"佛得角"},
    {u"+239", u"圣多美和普林西比"},
    {u"+240", u"赤道几内亚"},
    {u"+241", u"加蓬"},
    {u"+242", u"刚果（布）"},
    {u"+243", u"刚果（金）"},
    {u"+244", u"安哥拉"},
    {u"+245", u"几内亚比绍"},
    {u"+246", u"英属印度洋领地"},
    {u"+247", u"阿森松岛"},
    {u"+248", u"塞舌尔"},
    {u"+249", u"苏丹"},
    {u"+250", u"卢旺达"},
    {u"+251", u"埃塞俄比亚"},
    {u"+252", u"索马里"},
    {u"+253", u"吉布提"},
    {u"+254", u"肯尼亚"},
    {u"+255", u"坦桑尼亚"},
    {u"+256", u"乌干达"},
    {u"+257", u"布隆迪"},
    {u"+258", u"莫桑比克"},
    {u"+260", u"赞比亚"},
    {u"+261", u"马达加斯加"},
    {u"+262", u"留尼汪/马约特"},
    {u"+263", u"津巴布韦"},
    {u"+264", u"纳米比亚"},
    {u"+265", u"马拉维"},
    {u"+266", u"莱索托"},
    {u"+267", u"博茨瓦纳"},
    {u"+268", u"埃斯瓦蒂尼"},
    {u"+269", u"科摩罗"},
    {u"+27", u"南非"},
};

// The properties hold plain strings, so a text missing from the record reads as empty.
QString text(const std::optional<QString> &t)
{
    return t.value_or(QString());
}

} // namespace

// The record's fields take plain text, and nothing here checks them against these option lists. A
// stored text that is not in its list is still loaded and written back unchanged.
const QStringList FanRemarkVM::GradeOptions = {QStringLiteral("一般"), QStringLiteral("重要"), QStringLiteral("核心")};
const QStringList FanRemarkVM::OrderStageOptions = {QStringLiteral("已预约"), QStringLiteral("已下单"),
                                                    QStringLiteral("已付款"), QStringLiteral("已发货")};
const QStringList FanRemarkVM::SaleStageOptions = {QStringLiteral("初始接触"), QStringLiteral("沟通中"),
                                                   QStringLiteral("已决定"), QStringLiteral("签合同")};
const QStringList FanRemarkVM::MediaSourcesOptions = {QStringLiteral("FaceBook"), QStringLiteral("WhatsApp Group"),
                                                      QStringLiteral("LinkedIn"), QStringLiteral("Instagram"),
                                                      QStringLiteral("Google"),   QStringLiteral("Youtube")};

FanRemarkVM::FanRemarkVM(std::shared_ptr<SupabaseClient::Service::ICusTomerService> cusTomerService, QObject *parent)
    : ObservableObject(parent), m_service(std::move(cusTomerService))
{
    if (!m_service)
        throw ArgumentNullException(QStringLiteral("cusTomerService"));
    // Save must run after the member has its new value, since copyIntoRecord reads the member and
    // not the value passed along. Every property's signal arrives here; Save picks out those that
    // belong to the record.
    connect(this, &ObservableObject::PropertyChanged, this,
            [this](const QString &name) { Save(GetValue(name), QVariant(), name); });
}

// IsMan and IsWoman are derived from the gender, so their listeners have to be told as well: going
// from 1 to 2 changes both. Neither name is among the fields Save accepts, so one change of gender
// asks for one write, under "Gender".
void FanRemarkVM::setGender(int value)
{
    if (SetProperty(m_Gender, value, "Gender")) {
        RaisePropertyChanged(QStringLiteral("IsMan"));
        RaisePropertyChanged(QStringLiteral("IsWoman"));
    }
}

// Off is ignored so that the order in which two radio buttons report does not matter. Going from
// man to woman gives 2 whether "man off" comes before or after "woman on"; if off cleared the
// gender, the second order would end at 0.
void FanRemarkVM::setIsMan(bool on)
{
    if (on)
        setGender(1);
}

void FanRemarkVM::setIsWoman(bool on)
{
    if (on)
        setGender(2);
}

QCoro::Task<void> FanRemarkVM::Init()
{
    const QString contact = m_CurrentContact;
    if (contact.isEmpty())
        co_return;
    // Each load takes its own number and compares it after every wait. If contact A loads as 1 and
    // B is opened as 2, A's late answer finds 1 != 2 and leaves without touching B's fields.
    const quint64 generation = ++m_loadGeneration;
    // Edits made while another contact loads must not land in the previous contact's record.
    m_record.reset();
    // Contact and application together are the lookup key. Both are taken before the first wait,
    // so a change of either during the load cannot mix two keys.
    const QString application = ViewModel::EnumAppTypeName(m_App);
    auto service = m_service;
    // A record read while its last edit is still on the way would be older than that edit.
    while (m_writing) {
        co_await delayAsync(std::chrono::milliseconds(10));
        if (generation != m_loadGeneration)
            co_return;
    }
    std::optional<CustomerModel> record = co_await service->GetCustomerModelByName(contact, application);
    if (generation != m_loadGeneration)
        co_return;
    // A contact without a record gets one holding just its name and application. The record that
    // Insert returns is used from here on, not the local one, whose Id was never set. If Insert
    // returns nothing, m_record stays empty and edits are not written.
    if (!record) {
        CustomerModel fresh;
        fresh.Name = contact;
        fresh.application = application;
        record = co_await service->Insert(fresh);
        if (generation != m_loadGeneration || !record)
            co_return;
    }
    m_record = record;
    // Save does nothing while IsEditing is set. Without it the setters below would send the
    // freshly read record straight back. There is no wait before it is cleared again, so no edit
    // by the user can fall into this stretch and be skipped.
    setIsEditing(true);
    setId(record->Id);
    setEmail(text(record->Email));
    setPhoneNumber(text(record->PhoneNumber));
    setGender(record->gender);
    setNotes(text(record->Notes));
    setOrderStage(text(record->orderStage));
    setReamkeName(text(record->reamkeName));
    setCountry(text(record->country));
    setGrade(text(record->grade));
    setSaleStage(text(record->saleStage));
    setMediaSources(text(record->mediaSources));
    setCustomTags(text(record->customTags));
    setCompany(text(record->company));
    setPosition(text(record->position));
    setRemake(text(record->remake));
    setIsEditing(false);
    // The list is built aside and swapped in with one notification. It replaces the old list
    // entirely, so remarks added but not saved are gone once a load completes.
    QList<FanRemarkItem> items;
    for (const RemakeItem &r : record->remakeDatas.value_or(QList<RemakeItem>())) {
        auto item = std::make_shared<FanRemarkItemVM>();
        item->setRemake(text(r.Remake));
        item->setcreatedAt(r.createdAt.toLocalTime());
        items.append(item);
    }
    m_RemakeDatas = items;
    RaisePropertyChanged(QStringLiteral("RemakeDatas"));
}

// Needs a loaded record: m_record is dereferenced unchecked, and both callers test it first. The
// names are those of the properties, which differ in case from the record's fields. An unknown
// name changes nothing.
void FanRemarkVM::copyIntoRecord(const QString &a)
{
    CustomerModel &r = *m_record;
    if (a == QLatin1String("Email"))
        r.Email = m_Email;
    else if (a == QLatin1String("PhoneNumber"))
        r.PhoneNumber = m_PhoneNumber;
    else if (a == QLatin1String("Gender"))
        r.gender = m_Gender;
    else if (a == QLatin1String("Notes"))
        r.Notes = m_Notes;
    else if (a == QLatin1String("OrderStage"))
        r.orderStage = m_OrderStage;
    else if (a == QLatin1String("ReamkeName"))
        r.reamkeName = m_ReamkeName;
    else if (a == QLatin1String("Country"))
        r.country = m_Country;
    else if (a == QLatin1String("Grade"))
        r.grade = m_Grade;
    else if (a == QLatin1String("SaleStage"))
        r.saleStage = m_SaleStage;
    else if (a == QLatin1String("MediaSources"))
        r.mediaSources = m_MediaSources;
    else if (a == QLatin1String("CustomTags"))
        r.customTags = m_CustomTags;
    else if (a == QLatin1String("Company"))
        r.company = m_Company;
    else if (a == QLatin1String("Position"))
        r.position = m_Position;
    else if (a == QLatin1String("Remake"))
        r.remake = m_Remake;
}

void FanRemarkVM::Save(const QVariant &, const QVariant &, const QString &attribute)
{
    static const QStringList fields = {
        QStringLiteral("Email"),        QStringLiteral("PhoneNumber"), QStringLiteral("Gender"),
        QStringLiteral("Notes"),        QStringLiteral("OrderStage"),  QStringLiteral("ReamkeName"),
        QStringLiteral("Country"),      QStringLiteral("Grade"),       QStringLiteral("SaleStage"),
        QStringLiteral("MediaSources"), QStringLiteral("CustomTags"),  QStringLiteral("Company"),
        QStringLiteral("Position"),     QStringLiteral("Remake")};
    // The field list also stops notifications such as "RemakeDatas" or "IsMan" from causing a
    // write. A field changed while IsEditing is set keeps its new value in the panel, but reaches
    // the record only at its next change or with SaveItem.
    if (m_CurrentContact.isEmpty() || m_IsEditing || !m_record || !fields.contains(attribute))
        return;
    copyIntoRecord(attribute);
    write();
}

// The new entry takes the current Remake text and the present time. The notification does not lead
// to a write, as the list is not one of Save's fields.
void FanRemarkVM::AddItem()
{
    auto item = std::make_shared<FanRemarkItemVM>();
    item->setRemake(m_Remake);
    item->setcreatedAt(QDateTime::currentDateTime());
    m_RemakeDatas.append(item);
    RaisePropertyChanged(QStringLiteral("RemakeDatas"));
}

void FanRemarkVM::DeleteItem(const FanRemarkItem &item)
{
    if (m_RemakeDatas.removeOne(item))
        RaisePropertyChanged(QStringLiteral("RemakeDatas"));
}

// Copies every field again, so values that Save skipped go out too. While a contact is still
// loading there is no record, and the press has no effect.
void FanRemarkVM::SaveItem()
{
    if (!m_record)
        return;
    for (const char *name : {"Email", "PhoneNumber", "Gender", "Notes", "OrderStage", "ReamkeName", "Country", "Grade",
                             "SaleStage", "MediaSources", "CustomTags", "Company", "Position", "Remake"})
        copyIntoRecord(QString::fromLatin1(name));
    QList<RemakeItem> list;
    for (const FanRemarkItem &item : m_RemakeDatas)
        list.append(RemakeItem{item->Remake(), item->createdAt()});
    m_record->remakeDatas = list;
    write(true);
}

void FanRemarkVM::AddItem(QObject *, const QVariant &)
{
    AddItem();
}

// Rows are matched by object identity, so two remarks with the same text and time stay distinct.
// Without a sender the entry is null, which matches no row, and nothing is deleted.
void FanRemarkVM::DeleteItem(QObject *sender, const QVariant &)
{
    const ObservableObject *entry = sender ? Controls::DataContextOf(sender) : nullptr;
    for (const FanRemarkItem &item : m_RemakeDatas)
        if (item.get() == entry) {
            DeleteItem(item);
            // Leaving at once is required: the removal has changed the list this loop is walking
            // through.
            return;
        }
}

void FanRemarkVM::SaveItem(QObject *, const QVariant &)
{
    SaveItem();
}

// Needs a loaded record. The snapshot is a full copy, so a queued write still goes to its own
// record after Init has moved on to another contact.
void FanRemarkVM::write(bool told)
{
    const CustomerModel snapshot = *m_record;
    // A newer snapshot already contains the earlier edits of the same record and can take the
    // waiting one's place. If Notes and Company change while an Email write is out, a single entry
    // with both waits. `told` is kept once set, so a later field edit cannot swallow the answer to
    // a press of "保存".
    for (PendingWrite &waiting : m_pendingWrites)
        if (waiting.record.Id == snapshot.Id) {
            waiting.record = snapshot;
            waiting.told = waiting.told || told;
            return;
        }
    m_pendingWrites.append({snapshot, told});
    if (!m_writing) {
        // Set before the pump starts, because a QCoro task runs at once up to its first
        // suspension. If it finished right there, setting the flag afterwards would leave it true
        // for good and no further write would start.
        m_writing = true;
        fireAndForget(pumpWrites(), QStringLiteral("FanRemarkVM.Save"));
    }
}

QCoro::Task<void> FanRemarkVM::pumpWrites()
{
    // The panel can be destroyed during the wait for the backend. The guarded pointer shows that,
    // and the local copy of the service pointer keeps the service alive until the call returns.
    QPointer<FanRemarkVM> self(this);
    auto service = m_service;
    while (self && !m_pendingWrites.isEmpty()) {
        // Taken off the list before sending, so an edit made meanwhile queues a new entry instead
        // of altering the one on its way. A failed entry is not queued again; its values stay in
        // m_record and go out with that record's next write.
        const PendingWrite next = m_pendingWrites.takeFirst();
        bool ok = false;
        try {
            // An exception leaves `ok` false, so it is handled below like a refused write.
            ok = co_await service->UpdateCus(next.record);
        } catch (const std::exception &e) {
            Log::warning(QStringLiteral("Customer remark write failed: ") + describeException(e));
        }
        if (!ok)
            Log::warning(QStringLiteral("Customer remark write refused for record ") + QString::number(next.record.Id));
        if (!self)
            co_return;
        // Never dropped without a word: a write that did not land is told (once for a run of failed
        // field writes, every time for a press of "保存").
        if (!ok && (next.told || !m_failureTold)) {
            m_failureTold = true;
            emit Said(QStringLiteral("备注未能保存，请稍后重试。"));
        } else if (ok) {
            m_failureTold = false;
            if (next.told)
                emit Said(QStringLiteral("保存成功"));
        }
    }
    if (self)
        m_writing = false;
}

const QList<DiallingPrefix> &FanRemarkVM::DiallingPrefixes()
{
    return kPrefixes;
}

// Returns the name for the longest matching prefix, or an empty string if the number cannot be
// placed. "+1 242 555 0100" becomes "+12425550100" with 11 digits; "+1" matches first, then
// "+1242" replaces it, giving "巴哈马".
QString FanRemarkVM::getCountryByPhone(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty())
        return {};
    QString kept;
    for (const QChar c : trimmed) {
        // A plus counts only before the first digit. Brackets, spaces and dashes are dropped, so
        // "(+86)" still begins with its plus.
        if (c == QLatin1Char('+')) {
            if (kept.isEmpty())
                kept.append(c);
        } else if (c.category() == QChar::Number_DecimalDigit) {
            kept.append(c);
        }
    }
    if (kept.isEmpty())
        return {};
    const bool plus = kept.startsWith(QLatin1Char('+'));
    const qsizetype digits = kept.size() - (plus ? 1 : 0);
    // The plus is not counted as a digit. International numbers have at most 15 digits, and fewer
    // than 7 are taken as too short to judge, so a half-typed number gives no country.
    if (digits < 7 || digits > 15)
        return {};
    const DiallingPrefix *best = nullptr;
    qsizetype bestLength = 0;
    for (const DiallingPrefix &p : kPrefixes) {
        const QString prefix = QString::fromUtf16(p.Prefix);
        if (prefix.size() > bestLength && kept.startsWith(prefix)) {
            best = &p;
            bestLength = prefix.size();
        }
    }
    if (best)
        return QString::fromUtf16(best->Name);
    // Every table prefix starts with a plus, so a number without one gets here unmatched. Eleven
    // digits beginning with 1, such as "13000000000", are read as a Chinese mobile number in
    // national form; anything else stays without a country.
    if (!plus && digits == 11 && kept.front() == QLatin1Char('1'))
        return QStringLiteral("中国");
    return {};
}

} // namespace Corvanti::Tools
