/*
 * Holds the emoji lists and searches them. The tables are space-separated text; on first use each
 * is parsed into lists that are then kept and handed out by reference. Search walks the keyword
 * rows first and the categories second, so emojis found by keyword come before those found by
 * their own text, and a set of values seen keeps an emoji from being listed twice. The categories
 * themselves keep repeats: the hearts are in both the first group and the symbols.
 */
#include "client/ui/rendering/emoji/EmojiCatalog.h"

#include <QSet>

namespace Quelvan::Controls::Rendering::Emoji {

namespace {

// Entries are separated by single spaces. Invisible code points (variation selectors, joiners,
// the keycap mark, tag characters) are written as escapes so that no copy or editor can drop them;
// a joined sequence is written wholly in escapes.
struct CategoryText {
    const char16_t *Title;
    const char16_t *Icon;
    // Parsed by itemsOf, which takes each space as a border, so a double space or one at either
    // end would yield an empty item.
    const char16_t *Entries;
};

// A group's text is made of adjacent literals that are joined into one. Each but the last has to
// end with a space, or its last emoji and the first of the next line would become one entry.
// Groups and entries keep this order in Categories.
const CategoryText CategoryTexts[] = {
    {u"笑脸和情感", u"😀",
     u"😀 😃 😄 😁 😆 😅 😂 🤣 🥲 ☺\uFE0F 😊 😇 🙂 🙃 😉 😌 😍 🥰 😘 😗 😙 😚 😋 😛 😝 😜 🤪 🤨 🧐 🤓 😎 🥸 🤩 🥳 😏 😒 😞 😔 😟 😕 🙁 "
     u"☹\uFE0F 😣 😖 😫 😩 🥺 😢 😭 😤 😠 😡 🤬 🤯 😳 🥵 🥶 😱 😨 😰 😥 😓 🤗 🤔 🤭 🤫 🤥 😶 😐 😑 😬 🙄 😯 😦 😧 😮 😲 🥱 😴 🤤 😪 😵 🤐 "
     u"🥴 🤢 🤮 🤧 😷 🤒 🤕 🤑 🤠 😈 👿 👹 👺 🤡 💩 👻 💀 ☠\uFE0F 👽 👾 🤖 🎃 😺 😸 😹 😻 😼 😽 🙀 😿 😾 👋 🤚 🖐 ✋ 🖖 👌 🤌 🤏 "
     u"✌\uFE0F 🤞 🤟 🤘 🤙 👈 👉 👆 🖕 👇 ☝\uFE0F 👍 👎 ✊ 👊 🤛 🤜 👏 🙌 👐 🤲 🤝 🙏 ✍\uFE0F 💅 🤳 💪 🦾 🦿 🦵 🦶 ❤\uFE0F 🧡 "
     u"💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣\uFE0F 💕 💞 💓 💗 💖 💘 💝"},
    {u"动物和自然", u"🐻",
     u"🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 \U0001F43B\u200D\u2744\uFE0F 🐨 🐯 🦁 🐮 🐷 🐽 🐸 🐵 🙈 🙉 🙊 🐒 🐔 🐧 🐦 🐤 🐣 🐥 🦆 🦅 🦉 🦇 🐺 "
     u"🐗 🐴 🦄 🐝 🪱 🐛 🦋 🐌 🐞 🐜 🪰 🪲 🪳 🦟 🦗 🕷 🕸 🦂 🐢 🐍 🦎 🦖 🦕 🐙 🦑 🦐 🦞 🦀 🐡 🐠 🐟 🐬 🐳 🐋 🦈 🐊 🐅 🐆 🦓 🦍 🦧 🦣 🐘 🦛 🦏 "
     u"🐪 🐫 🦒 🦘 🦬 🐃 🐂 🐄 🐎 🐖 🐏 🐑 🦙 🐐 🦌 🐕 🐩 🦮 \U0001F415\u200D\U0001F9BA 🐈 \U0001F408\u200D\u2B1B 🪶 "
     u"🐓 🦃 🦤 🦚 🦜 🦢 🦩 🕊 🐇 🦝 🦨 🦡 🦫 🦦 🦥 🐁 🐀 🐿 🦔 🌵 🎄 🌲 🌳 🌴 🪵 🌱 🌿 ☘\uFE0F 🍀 🎍 🪴 🎋 🍃 🍂 🍁 🍄 🐚 🪨 🌾 💐 🌷 🌹 "
     u"🥀 🌺 🌸 🌼 🌻 🌞 🌝 🌛 🌜 🌚 🌕 🌖 🌗 🌘 🌑 🌒 🌓 🌔 🌙 🌎 🌍 🌏 🪐 💫 ⭐ 🌟 ✨ ⚡ ☄\uFE0F 💥 🔥 🌪 🌈 ☀\uFE0F 🌤 ⛅ 🌥 "
     u"☁\uFE0F 🌦 🌧 ⛈ 🌩 🌨 ❄\uFE0F ☃\uFE0F ⛄ 🌬 💨 💧 💦 ☔ ☂\uFE0F 🌊 🌫"},
    {u"食物和饮料", u"🍜",
     u"🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🫐 🍈 🍒 🍑 🥭 🍍 🥥 🥝 🍅 🍆 🥑 🥦 🥬 🥒 🌶 🫑 🌽 🥕 🫒 🧄 🧅 🥔 🍠 🥐 🥯 🍞 🥖 🥨 🧀 🥚 🍳 🧈 🥞 🧇 🥓 🥩 "
     u"🍗 🍖 🦴 🌭 🍔 🍟 🍕 🫓 🥪 🥙 🧆 🌮 🌯 🫔 🥗 🥘 🫕 🥫 🍝 🍜 🍲 🍛 🍣 🍱 🥟 🦪 🍤 🍙 🍚 🍘 🍥 🥠 🥮 🍢 🍡 🍧 🍨 🍦 🥧 🧁 🍰 🎂 🍮 🍭 🍬 "
     u"🍫 🍿 🍩 🍪 🌰 🥜 🍯 🥛 🍼 🫖 ☕ 🍵 🧃 🥤 🧋 🍶 🍺 🍻 🥂 🍷 🥃 🍸 🍹 🧉 🍾 🧊 🥄 🍴 🍽 🥣 🥡 🥢 🧂"},
    {u"活动", u"⚽",
     u"⚽ 🏀 🏈 ⚾ 🥎 🎾 🏐 🏉 🥏 🎱 🪀 🏓 🏸 🏒 🏑 🥍 🏏 🪃 🥅 ⛳ 🪁 🏹 🎣 🤿 🥊 🥋 🎽 🛹 🛼 🛷 ⛸ 🥌 🎿 ⛷ 🏂 🪂 🏋\uFE0F 🤼 🤸 "
     u"⛹\uFE0F 🤺 🤾 🏌\uFE0F 🏇 🧘 🏄 🏊 🤽 🚣 🧗 🚵 🚴 🏆 🥇 🥈 🥉 🏅 🎖 🏵 🎗 🎫 🎟 🎪 🤹 🎭 🩰 🎨 🎬 🎤 🎧 🎼 🎹 🥁 🪘 🎷 🎺 🪗 🎸 "
     u"🪕 🎻 🎲 ♟ 🎯 🎳 🎮 🎰 🧩"},
    {u"旅行和地点", u"🚗",
     u"🚗 🚕 🚙 🚌 🚎 🏎 🚓 🚑 🚒 🚐 🛻 🚚 🚛 🚜 🦯 🦽 🦼 🛴 🚲 🛵 🏍 🛺 🚨 🚔 🚍 🚘 🚖 🚡 🚠 🚟 🚃 🚋 🚞 🚝 🚄 🚅 🚈 🚂 🚆 🚇 🚊 🚉 "
     u"✈\uFE0F 🛫 🛬 🛩 💺 🛰 🚀 🛸 🚁 🛶 ⛵ 🚤 🛥 🛳 ⛴ 🚢 ⚓ 🪝 ⛽ 🚧 🚦 🚥 🚏 🗺 🗿 🗽 🗼 🏰 🏯 🏟 🎡 🎢 🎠 ⛲ ⛱ 🏖 🏝 🏜 🌋 ⛰ 🏔 🗻 "
     u"🏕 ⛺ 🏠 🏡 🏘 🏚 🏗 🏭 🏢 🏬 🏣 🏤 🏥 🏦 🏨 🏪 🏫 🏩 💒 🏛 ⛪ 🕌 🕍 🛕 🕋 ⛩ 🛤 🛣 🗾 🎑 🏞 🌅 🌄 🌠 🎇 🎆 🌇 🌆 🏙 🌃 🌌 🌉 🌁"},
    {u"物品", u"💡",
     u"⌚ 📱 📲 💻 ⌨\uFE0F 🖥 🖨 🖱 🖲 🕹 🗜 💽 💾 💿 📀 📼 📷 📸 📹 🎥 📽 🎞 📞 ☎\uFE0F 📟 📠 📺 📻 🎙 🎚 🎛 🧭 ⏱ ⏲ ⏰ 🕰 ⌛ ⏳ 📡 "
     u"🔋 🔌 💡 🔦 🕯 🪔 🧯 🛢 💸 💵 💴 💶 💷 🪙 💰 💳 💎 ⚖\uFE0F 🪜 🧰 🪛 🔧 🔨 ⚒ 🛠 ⛏ 🪚 🔩 ⚙\uFE0F 🪤 🧱 ⛓ 🧲 🔫 💣 🧨 🪓 🔪 🗡 "
     u"⚔\uFE0F 🛡 🚬 ⚰\uFE0F 🪦 ⚱\uFE0F 🏺 🔮 📿 🧿 💈 ⚗\uFE0F 🔭 🔬 🕳 🩹 🩺 💊 💉 🩸 🧬 🦠 🧫 🧪 🌡 🧹 🪠 🧺 🧻 🚽 🚰 🚿 🛁 "
     u"🛀 🧼 🪥 🪒 🧽 🪣 🧴 🛎 🔑 🗝 🚪 🪑 🛋 🛏 🛌 🧸 🪆 🖼 🪞 🪟 🛍 🛒 🎁 🎈 🎏 🎀 🪄 🪅 🎊 🎉 🎎 🏮 🎐 🧧 ✉\uFE0F 📩 📨 📧 💌 📥 📤 📦 "
     u"🏷 🪧 📪 📫 📬 📭 📮 📯 📜 📃 📄 📑 🧾 📊 📈 📉 🗒 🗓 📆 📅 🗑 📇 🗃 🗳 🗄 📋 📁 📂 🗂 🗞 📰 📓 📔 📒 📕 📗 📘 📙 📚 📖 🔖 🧷 🔗 📎 🖇 "
     u"📐 📏 🧮 📌 📍 ✂\uFE0F 🖊 🖋 ✒\uFE0F 🖌 🖍 📝 ✏\uFE0F 🔍 🔎 🔏 🔐 🔒 🔓"},
    {u"符号", u"🔢",
     u"❤\uFE0F 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣\uFE0F 💕 💞 💓 💗 💖 💘 💝 💟 ☮\uFE0F ✝\uFE0F ☪\uFE0F 🕉 ☸\uFE0F "
     u"✡\uFE0F 🔯 🕎 ☯\uFE0F ☦\uFE0F 🛐 ⛎ ♈ ♉ ♊ ♋ ♌ ♍ ♎ ♏ ♐ ♑ ♒ ♓ 🆔 ⚛\uFE0F 🉑 ☢\uFE0F ☣\uFE0F 📴 📳 🈶 "
     u"🈚\uFE0F 🈸 🈺 🈷\uFE0F ✴\uFE0F 🆚 💮 🉐 ㊙\uFE0F ㊗\uFE0F 🈴 🈵 🈹 🈲 🅰\uFE0F 🅱\uFE0F 🆎 🆑 🅾\uFE0F 🆘 ❌ "
     u"⭕\uFE0F 🛑 ⛔ 📛 🚫 💯 💢 ♨\uFE0F 🚷 🚯 🚳 🚱 🔞 📵 🚭 ❗\uFE0F ❕ ❓ ❔ ‼\uFE0F ⁉\uFE0F 🔅 🔆 〽\uFE0F "
     u"⚠\uFE0F 🚸 🔱 ⚜\uFE0F 🔰 ♻\uFE0F ✅ 🈯\uFE0F 💹 ❇\uFE0F ✳\uFE0F ❎ 🌐 💠 Ⓜ\uFE0F 🌀 💤 🏧 🚾 ♿ 🅿\uFE0F "
     u"🛗 🈳 🈂\uFE0F 🛂 🛃 🛄 🛅 🚹 🚺 🚼 ⚧ 🚻 🚮 🎦 📶 🈁 🔣 ℹ\uFE0F 🔤 🔡 🔠 🆖 🆗 🆙 🆒 🆕 🆓 0\uFE0F\u20E3 "
     u"1\uFE0F\u20E3 2\uFE0F\u20E3 3\uFE0F\u20E3 4\uFE0F\u20E3 5\uFE0F\u20E3 6\uFE0F\u20E3 "
     u"7\uFE0F\u20E3 8\uFE0F\u20E3 9\uFE0F\u20E3 🔟 🔢 #\uFE0F\u20E3 *\uFE0F\u20E3 ⏏\uFE0F ▶\uFE0F "
     u"⏸ ⏯ ⏹ ⏺ ⏭ ⏮ ⏩ ⏪ ⏫ ⏬ ◀\uFE0F 🔼 🔽 ➡\uFE0F ⬅\uFE0F ⬆\uFE0F ⬇\uFE0F ↗\uFE0F ↘\uFE0F ↙\uFE0F "
     u"↖\uFE0F ↕\uFE0F ↔\uFE0F ↪\uFE0F ↩\uFE0F ⤴\uFE0F ⤵\uFE0F 🔀 🔁 🔂 🔄 🔃 🎵 🎶 ➕ ➖ ➗ ✖\uFE0F "
     u"♾\uFE0F 💲 💱 ™\uFE0F ©\uFE0F ®\uFE0F \U0001F441\uFE0F\u200D\U0001F5E8\uFE0F 🔚 🔙 🔛 🔝 🔜 "
     u"〰\uFE0F ➰ ➿ ✔\uFE0F ☑\uFE0F 🔘 🔴 🟠 🟡 🟢 🔵 🟣 ⚫\uFE0F ⚪\uFE0F 🟤 🔺 🔻 🔸 🔹 🔶 🔷 🔳 🔲 ▪\uFE0F "
     u"▫\uFE0F ◾\uFE0F ◽\uFE0F ◼\uFE0F ◻\uFE0F 🟥 🟧 🟨 🟩 🟦 🟪 ⬛ ⬜ 🟫 🔈 🔇 🔉 🔊 🔔 🔕 📣 📢 "
     u"\U0001F441\u200D\U0001F5E8 💬 💭 🗯 ♠\uFE0F ♣\uFE0F ♥\uFE0F ♦\uFE0F 🃏 🎴 🀄\uFE0F 🕐 🕑 🕒 🕓 🕔 🕕 🕖 "
     u"🕗 🕘 🕙 🕚 🕛"},
    {u"旗帜", u"🏁",
     u"🏁 🚩 🎌 🏴 🏳\uFE0F \U0001F3F3\uFE0F\u200D\U0001F308 \U0001F3F3\uFE0F\u200D\u26A7\uFE0F "
     u"\U0001F3F4\u200D\u2620\uFE0F 🇺🇳 🇨🇳 🇭🇰 🇲🇴 🇹🇼 🇯🇵 🇰🇷 🇰🇵 🇲🇳 🇺🇸 🇨🇦 🇲🇽 🇧🇷 🇦🇷 🇨🇱 🇨🇴 🇵🇪 🇻🇪 🇬🇧 "
     u"🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F "
     u"🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F "
     u"🏴\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F 🇮🇪 🇫🇷 🇩🇪 🇮🇹 🇪🇸 🇵🇹 🇳🇱 🇧🇪 🇱🇺 "
     u"🇨🇭 🇦🇹 🇵🇱 🇨🇿 🇸🇰 🇭🇺 🇷🇴 🇧🇬 🇬🇷 🇹🇷 🇷🇺 🇺🇦 🇧🇾 🇱🇹 🇱🇻 🇪🇪 🇫🇮 🇸🇪 🇳🇴 🇩🇰 🇮🇸 🇦🇺 🇳🇿 🇮🇳 🇵🇰 🇧🇩 🇱🇰 🇳🇵 🇧🇹 🇲🇲 "
     u"🇹🇭 🇱🇦 🇰🇭 🇻🇳 🇲🇾 🇸🇬 🇮🇩 🇵🇭 🇧🇳 🇹🇱 🇸🇦 🇦🇪 🇶🇦 🇰🇼 🇧🇭 🇴🇲 🇾🇪 🇯🇴 🇱🇧 🇸🇾 🇮🇶 🇮🇷 🇮🇱 🇵🇸 🇪🇬 🇱🇾 🇹🇳 🇩🇿 🇲🇦 🇸🇩 "
     u"🇪🇹 🇰🇪 🇹🇿 🇺🇬 🇷🇼 🇿🇦 🇳🇬 🇬🇭 🇨🇮 🇸🇳 🇨🇲 🇦🇴 🇲🇿 🇲🇬 🇲🇺 🇸🇨"},
};

struct KeywordText {
    // The list only points at its array and does not own it. Braced initialisation in a table of
    // static lifetime keeps the arrays alive as long as the table.
    std::initializer_list<const char16_t *> Keywords;
    const char16_t *Entries;
};

// Rows are matched in this order, and their emojis appear in it in the results. Short keywords
// match widely: book contains ok and so brings up the row of thumbs.
const KeywordText KeywordTexts[] = {
    {{u"笑", u"开心", u"高兴", u"哈哈", u"smile", u"happy"}, u"😀 😃 😄 😁 😆 😅 😂 🤣 😊"},
    {{u"爱", u"心", u"喜欢", u"love", u"heart"}, u"😍 🥰 😘 ❤\uFE0F 💕 💗 💖 💘 💝"},
    {{u"哭", u"难过", u"伤心", u"sad", u"cry"}, u"😢 😭 😞 😔 🥺 😿"},
    {{u"怒", u"生气", u"angry"}, u"😠 😡 🤬 😤 👿"},
    {{u"赞", u"好", u"ok", u"thumb"}, u"👍 👌 ✌\uFE0F ✅"},
    {{u"踩", u"不好", u"down"}, u"👎"},
    {{u"火", u"热", u"fire"}, u"🔥 🥵"},
    {{u"狗", u"dog"}, u"🐶 🐕 🦮"},
    {{u"猫", u"cat"}, u"🐱 🐈 😺 😸"},
    {{u"吃", u"食物", u"food"}, u"🍜 🍔 🍕 🍣 🍎"},
    {{u"球", u"运动", u"sport"}, u"⚽ 🏀 🏈 ⚾ 🎾"},
    {{u"车", u"car"}, u"🚗 🚕 🚙"},
    {{u"旗", u"flag", u"国旗", u"旗帜"},
     u"🏁 🚩 🎌 🏴 🇨🇳 🇺🇸 🇯🇵 \U0001F3F3\uFE0F\u200D\U0001F308"},
};

QList<EmojiItem> itemsOf(const char16_t *entries)
{
    QList<EmojiItem> items;
    // Without a length, fromUtf16 reads up to the terminating zero, which the literals carry.
    const QStringList values = QString::fromUtf16(entries).split(u' ');
    items.reserve(values.size());
    for (const QString &value : values)
        items.append(EmojiItem(value));
    return items;
}

} // namespace

// Built on the first call, so program start does not pay for it. The list never changes
// afterwards, so callers may keep the reference.
const QList<EmojiCategory> &EmojiCatalog::Categories()
{
    static const QList<EmojiCategory> categories = [] {
        QList<EmojiCategory> list;
        for (const CategoryText &c : CategoryTexts)
            list.append({QString::fromUtf16(c.Title), QString::fromUtf16(c.Icon), itemsOf(c.Entries)});
        return list;
    }();
    return categories;
}

// Keywords are converted to QString once here, so Search compares without converting on each call.
const QList<EmojiCatalog::KeywordRow> &EmojiCatalog::KeywordIndex()
{
    static const QList<KeywordRow> rows = [] {
        QList<KeywordRow> list;
        for (const KeywordText &k : KeywordTexts) {
            KeywordRow row;
            for (const char16_t *keyword : k.Keywords)
                row.Keywords.append(QString::fromUtf16(keyword));
            row.Items = itemsOf(k.Entries);
            list.append(row);
        }
        return list;
    }();
    return rows;
}

// For example, ca is inside cat and car, so the result starts with the four entries of the cat row
// and goes on with the three of the car row; the categories then add whatever else matches.
QList<EmojiItem> EmojiCatalog::Search(const QString &query)
{
    QList<EmojiItem> result;
    const QString q = query.trimmed();
    // Every string contains the empty one, so without this a blank query would return the whole
    // catalogue.
    if (q.isEmpty())
        return result;
    QSet<QString> seen;
    // The one place that adds to the result, which keeps seen and result in step. The first
    // appearance sets an emoji's place.
    const auto take = [&](const EmojiItem &item) {
        if (seen.contains(item.Value))
            return;
        seen.insert(item.Value);
        result.append(item);
    };
    // A row matches when one of its keywords is inside the query or holds it.
    for (const KeywordRow &row : KeywordIndex()) {
        // Matching both ways lets a longer query such as happy dog find its rows by the words in
        // it, and a half-typed one such as ang find angry.
        const bool matches = std::any_of(row.Keywords.begin(), row.Keywords.end(), [&](const QString &k) {
            return q.contains(k, Qt::CaseInsensitive) || k.contains(q, Qt::CaseInsensitive);
        });
        if (matches)
            for (const EmojiItem &item : row.Items)
                take(item);
    }
    // Value is searched for the query as a part, so an item whose Value holds it within a longer
    // sequence is found too. The seen test comes first and spares the text comparison for what the
    // keywords already found.
    for (const EmojiCategory &category : Categories())
        for (const EmojiItem &item : category.Items)
            if (!seen.contains(item.Value) &&
                (item.Display.contains(q, Qt::CaseInsensitive) || item.Value.contains(q, Qt::CaseSensitive)))
                take(item);
    return result;
}

} // namespace Quelvan::Controls::Rendering::Emoji
