#include "display/scalesteps.h"

#include "meter/numbertext.h"

#include <cstdlib>

namespace {

constexpr std::int32_t OtherTextScale = 400;

int stepIndex(const std::string& text)
{
    for (int i = 0; i < int(ScaleSteps.size()); ++i)
        if (text == ScaleSteps[i])
            return i;
    return -1;
}

} // namespace

LiveScale liveScale(const std::string& text)
{
    const int i = stepIndex(text);
    const std::int32_t s = i < 0 ? OtherTextScale : std::atoi(ScaleSteps[i]);
    return {s, liveScaleCaptions(s)};
}

std::array<std::string, 8> liveScaleCaptions(std::int32_t full_scale)
{
    const double s = full_scale;
    const double quarter = s / 4.0;
    return {numberText(s),        numberText(quarter * 3), numberText(s / 2.0),       numberText(quarter),
            numberText(-quarter), numberText(-s / 2.0),    numberText(-quarter * 3), numberText(-s)};
}

std::optional<std::string> smallerScaleText(const std::string& text)
{
    const int i = stepIndex(text);
    if (i < 0)
        return text;
    if (i + 1 >= int(ScaleSteps.size()))
        return std::nullopt;
    return ScaleSteps[i + 1];
}

std::optional<std::string> largerScaleText(const std::string& text)
{
    const int i = stepIndex(text);
    if (i < 0)
        return text;
    if (i == 0)
        return std::nullopt;
    return ScaleSteps[i - 1];
}
