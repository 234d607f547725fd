#include "os/picture.h"

#include "text/strings.h"

namespace os {

namespace {

const wchar_t* const kDays[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                L"Thursday", L"Friday", L"Saturday"};
const wchar_t* const kMonths[] = {L"January",   L"February", L"March",    L"April",
                                  L"May",       L"June",     L"July",     L"August",
                                  L"September", L"October",  L"November", L"December"};

std::wstring number(int value, int width) {
    std::wstring text = decimalText(value);
    while (static_cast<int>(text.size()) < width) text.insert(text.begin(), L'0');
    return text;
}

bool isPassLetter(wchar_t c, PicturePass pass) {
    if (pass == PicturePass::Time) return c == L'h' || c == L'H' || c == L'm' || c == L's' || c == L't';
    return c == L'd' || c == L'M' || c == L'y' || c == L'g';
}

std::wstring field(wchar_t letter, int count, const LocalTime& t) {
    switch (letter) {
        case L'h': {
            int hour = t.hour % 12;
            if (hour == 0) hour = 12;
            return number(hour, count >= 2 ? 2 : 1);
        }
        case L'H': return number(t.hour, count >= 2 ? 2 : 1);
        case L'm': return number(t.minute, count >= 2 ? 2 : 1);
        case L's': return number(t.second, count >= 2 ? 2 : 1);
        case L't': {
            std::wstring marker = t.hour < 12 ? L"AM" : L"PM";
            return count >= 2 ? marker : marker.substr(0, 1);
        }
        case L'd':
            if (count <= 2) return number(t.day, count);
            if (count == 3) return std::wstring(kDays[t.dayOfWeek % 7]).substr(0, 3);
            return kDays[t.dayOfWeek % 7];
        case L'M':
            if (count <= 2) return number(t.month, count);
            if (count == 3) return std::wstring(kMonths[(t.month + 11) % 12]).substr(0, 3);
            return kMonths[(t.month + 11) % 12];
        case L'y':
            if (count == 1) return decimalText(t.year % 100);
            if (count == 2) return number(t.year % 100, 2);
            return number(t.year, 4);
        case L'g': return L"A.D.";
    }
    return std::wstring();
}

}  // namespace

std::wstring formatPicture(const std::wstring& picture, const LocalTime& time, PicturePass pass) {
    std::wstring out;
    size_t i = 0;
    const size_t n = picture.size();
    while (i < n) {
        wchar_t c = picture[i];
        if (c == L'\'') {
            // Quoted text is copied without the quotes; two quotes in a row
            // inside it stand for one.
            ++i;
            while (i < n) {
                if (picture[i] == L'\'') {
                    if (i + 1 < n && picture[i + 1] == L'\'') {
                        out += L'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
        } else if (isPassLetter(c, pass)) {
            size_t j = i;
            while (j < n && picture[j] == c) ++j;
            out += field(c, static_cast<int>(j - i), time);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace os
