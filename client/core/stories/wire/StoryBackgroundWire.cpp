/*
 * Maps a background index to a colour, a brush text or the fields of a text attachment, with the
 * solid colours numbered first and the gradients after them. Callers keep just the index; one that
 * is out of range is treated as 0.
 */
#include "client/core/stories/wire/StoryBackgroundWire.h"

#include "RovoziService.pb.h"

namespace Quelvan::Core::Util {
namespace {

using Colours = std::array<quint32, 4>;

// Index 0 to 4 select these and later ones select kGradients. Together the arrays hold eight
// entries, so Count must not exceed 8. Reordering them changes what a stored index shows.
constexpr std::array<quint32, 5> kSolid{0xFF688BD4, 0xFF8687C1, 0xFFB47F8C, 0xFF899188, 0xFF539383};
constexpr std::array<Colours, 3> kGradients{
    Colours{0xFF19A9FA, 0xFF7097D7, 0xFFD1998D, 0xFFFFC369},
    Colours{0xFF4437D8, 0xFF6B70DE, 0xFFB774E0, 0xFFFF8E8E},
    Colours{0xFF004044, 0xFF2C5F45, 0xFF648E52, 0xFF93B864},
};

bool inRange(int index)
{
    return index >= 0 && index < StoryBackgroundWire::Count;
}

} // namespace

int StoryBackgroundWire::Normalize(int index)
{
    return inRange(index) ? index : 0;
}

int StoryBackgroundWire::Next(int index)
{
    // An index out of range is shown as 0, so its next step is 1.
    return inRange(index) ? (index + 1) % Count : 1;
}

QString StoryBackgroundWire::Label(int index)
{
    return QStringLiteral("背景：") + QString::number(Normalize(index) + 1);
}

bool StoryBackgroundWire::IsGradient(int index)
{
    return Normalize(index) >= int(kSolid.size());
}

quint32 StoryBackgroundWire::DisplayColor(int index)
{
    const int i = Normalize(index);
    // One colour stands for a gradient here, its first: position 5 gives 0xFF19A9FA.
    return IsGradient(i) ? kGradients[i - kSolid.size()][0] : kSolid[i];
}

QString StoryBackgroundWire::Brush(int index)
{
    return ToBrush(DisplayColor(index));
}

QString StoryBackgroundWire::ToBrush(quint32 argb)
{
    // The mask drops the alpha byte, and padding to six digits keeps leading zeros: 0xFF004044
    // becomes "#004044".
    return u'#' + QStringLiteral("%1").arg(argb & 0xFFFFFF, 6, 16, QChar(u'0')).toUpper();
}

void StoryBackgroundWire::Apply(rovoziservice::TextAttachment &text, int index)
{
    const int i = Normalize(index);
    if (!IsGradient(i)) {
        text.set_color(kSolid[i]);
        return;
    }
    const Colours &colours = kGradients[i - kSolid.size()];
    auto *gradient = text.mutable_gradient(); // clears a solid colour: the two share one field
    // The add calls below append, so a second Apply would otherwise leave the old colours and
    // positions in front.
    gradient->Clear();
    gradient->set_angle(GradientAngle);
    gradient->set_startcolor(colours.front());
    gradient->set_endcolor(colours.back());
    for (quint32 c : colours)
        gradient->add_colors(c);
    for (float p : GradientPositions)
        gradient->add_positions(p);
}

} // namespace Quelvan::Core::Util
