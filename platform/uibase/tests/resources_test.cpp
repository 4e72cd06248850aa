// Module registration, lookup by language and string tables over hand-made resources.
#include "platform/uibase/resources.h"

#include "platform/lasterror.h"
#include "platform/locale.h"

#include "testing/ui_language.h"
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tsl::ui;

namespace {

// A string-table block of 16 entries: a length word, then that many UTF-16 units.
std::vector<BYTE> Block(const std::array<std::u16string, 16>& strings)
{
    // Each string becomes its length in UTF-16 units as a little-endian word, then its units low
    // byte first. An unset entry of the array is empty and gives just two zero bytes. For example,
    // Hallo gives 05 00 and then ten bytes. The emoji is a surrogate pair of two units, so the
    // German string 5 has length 8.
    std::vector<BYTE> b;
    for (const auto& s : strings) {
        b.push_back(BYTE(s.size()));
        b.push_back(BYTE(s.size() >> 8));
        for (char16_t c : s) {
            b.push_back(BYTE(c));
            b.push_back(BYTE(c >> 8));
        }
    }
    return b;
}

// String 1 and 5 in both languages, string 3 empty; string 120 only in German.
const std::vector<BYTE> kGermanBlock1 = Block({u"", u"Hallo", u"", u"", u"", u"Gr\u00fc\u00dfe \U0001F600"});
const std::vector<BYTE> kEnglishBlock1 = Block({u"", u"Hello", u"", u"", u"", u"Greetings"});
// A string id n lives in block n/16+1 at index n%16. Ids 1 and 5 sit in block 1, and 120 is
// 7*16+8, so it sits in block 8 at index 8.
const std::vector<BYTE> kGermanBlock8 = Block({u"", u"", u"", u"", u"", u"", u"", u"", u"Nur Deutsch"});
// These bytes are only compared by address and size, never parsed.
const BYTE kDialog[] = {1, 0, 0xFF, 0xFF};
const BYTE kCustom[] = {'x', 'y', 'z'};
const BYTE kOther[] = {'o'};

// Each entry gives a numeric type or a type text, a numeric name or a name text, a language, and
// then the data and its size. The type 6 entries are what LoadString reads, and the type 5 entry
// is what RT_DIALOG finds. Language 0 is neutral.
const ResourceEntry kSample[] = {
    {6, nullptr, 1, nullptr, 1031, kGermanBlock1.data(), DWORD(kGermanBlock1.size())},
    {6, nullptr, 1, nullptr, 2057, kEnglishBlock1.data(), DWORD(kEnglishBlock1.size())},
    {6, nullptr, 8, nullptr, 1031, kGermanBlock8.data(), DWORD(kGermanBlock8.size())},
    {5, nullptr, 102, nullptr, 0, kDialog, DWORD(sizeof kDialog)},
    {0, L"CUSTOM", 0, L"DATA", 2057, kCustom, DWORD(sizeof kCustom)},
};
// A second module with its own dialog 102, in German only, so the two modules can be told apart by
// the data address returned.
const ResourceEntry kOtherModule[] = {
    {5, nullptr, 102, nullptr, 1031, kOther, DWORD(sizeof kOther)},
};

// Registered once, before any test runs: the first module is the default resource module.
HINSTANCE Sample()
{
    // A function-local static registers the module once, on first call, and every later call
    // returns the same handle.
    static HINSTANCE h = RegisterResourceModule("sample", kSample);
    return h;
}

using UiLanguage = tsltest::ScopedUiLanguage;

class Resources : public ::testing::Test {
protected:
    // Forcing registration here, rather than lazily inside a test, keeps sample first even when a
    // test that registers another module runs first.
    static void SetUpTestSuite() { Sample(); }
};

} // namespace

TEST_F(Resources, StringFollowsTheUiLanguageWithFallback)
{
    struct Case {
        LANGID ui;
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {1031, 1, L"Hallo"},
        {2057, 1, L"Hello"},
        {3079, 1, L"Hallo"},         // Austrian German: same primary language
        {1033, 1, L"Hello"},         // American English: British English
        {1036, 1, L"Hello"},         // French: no French, no neutral, so British English
        {2057, 120, L"Nur Deutsch"}, // only German holds block 8
        {1031, 5, L"Gr\u00fc\u00dfe \U0001F600"},
    };
    for (auto c : cases) {
        // The language is set for this iteration only and put back when lang leaves scope at the
        // end of the loop body.
        UiLanguage lang(c.ui);
        EXPECT_EQ(LoadStringText(Sample(), c.id), c.text) << c.ui << " " << c.id;
    }
}

TEST_F(Resources, LoadStringCopiesAndCutsLikeWindows)
{
    UiLanguage lang(1031);
    wchar_t w[16];
    // nullptr stands for the default resource module, sample. The result counts the characters
    // copied, without the terminator.
    EXPECT_EQ(LoadStringW(nullptr, 1, w, 16), 5);
    EXPECT_EQ(std::wstring(w), L"Hallo");
    // A buffer of 3 holds two characters and the terminator, so Hallo is cut to Ha and 2 is
    // returned.
    EXPECT_EQ(LoadString(nullptr, 1, w, 3), 2);
    EXPECT_EQ(std::wstring(w), L"Ha");
    tsl::SetLastError(0);
    // A zero-length buffer copies nothing, returns 0 and sets the last error. The error is cleared
    // first so that the check sees this call's value.
    EXPECT_EQ(LoadStringW(nullptr, 1, w, 0), 0);
    EXPECT_EQ(tsl::GetLastError(), tsl::ERROR_INVALID_PARAMETER);

    char a[16];
    EXPECT_EQ(LoadStringA(nullptr, 5, a, 16), 12); // "Grüße " is 8 bytes, the emoji 4
    EXPECT_EQ(std::string(a), "Gr\xc3\xbc\xc3\x9f"
                              "e \xf0\x9f\x98\x80");
    // Four bytes would end inside "ü": the copy stops before it.
    EXPECT_EQ(LoadString(nullptr, 5, a, 4), 2);
    // The buffer of 4 leaves 3 bytes for text. Gr uses 2, and the next character needs 2 more, so
    // it is left out whole.
    EXPECT_EQ(std::string(a), "Gr");

    // found starts true so that the false after id 40 proves the call writes it.
    bool found = true;
    EXPECT_EQ(LoadStringText(nullptr, 3, &found), L"");
    EXPECT_TRUE(found); // present and empty
    // A present but empty string and a missing one both give 0 here; only the found flag tells
    // them apart.
    EXPECT_EQ(LoadStringW(nullptr, 3, w, 16), 0);
    // 40 is 2*16+8, so it lives in block 3, which no entry holds.
    EXPECT_EQ(LoadStringText(nullptr, 40, &found), L"");
    EXPECT_FALSE(found); // block 3 does not exist
    // 70000 is above 0xFFFF, so no block can hold it.
    EXPECT_EQ(LoadStringText(nullptr, 70000, &found), L"");
    EXPECT_FALSE(found);
}

TEST_F(Resources, FindLoadLockAndSize)
{
    HRSRC r = FindResource(nullptr, MAKEINTRESOURCE(102), RT_DIALOG);
    ASSERT_TRUE(r);
    EXPECT_EQ(ResourceLanguage(r), 0); // neutral serves every language
    HGLOBAL g = LoadResource(Sample(), r);
    ASSERT_TRUE(g);
    // LockResource hands back the registered array itself, not a copy, so the address equals
    // kDialog.
    EXPECT_EQ(LockResource(g), kDialog);
    EXPECT_EQ(SizeofResource(Sample(), r), sizeof kDialog);
    // The text #102 names the same resource as ordinal 102 and yields the identical entry pointer.
    EXPECT_EQ(FindResource(Sample(), L"#102", RT_DIALOG), r);

    // Names and types match without regard to case: data and Custom find the entry registered as
    // DATA and CUSTOM.
    HRSRC named = FindResource(Sample(), L"data", L"Custom");
    ASSERT_TRUE(named);
    EXPECT_EQ(ResourceBytes(Sample(), L"DATA", L"CUSTOM").size(), 3u);

    // A missing type is reported apart from a missing name. 102 exists only as a dialog, so asking
    // for RT_MENU gives TYPE_NOT_FOUND. An unknown name under a known type gives NAME_NOT_FOUND.
    struct Miss {
        LPCWSTR name;
        LPCWSTR type;
        tsl::DWORD error;
    } misses[] = {
        {MAKEINTRESOURCE(103), RT_DIALOG, tsl::ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCE(102), RT_MENU, tsl::ERROR_RESOURCE_TYPE_NOT_FOUND},
        {L"DATA", RT_DIALOG, tsl::ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCE(1), L"CUSTOM", tsl::ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (auto m : misses) {
        // The error is cleared before each call so that a stale one cannot satisfy the check.
        tsl::SetLastError(0);
        EXPECT_FALSE(FindResource(Sample(), m.name, m.type));
        EXPECT_EQ(tsl::GetLastError(), m.error);
    }
    EXPECT_FALSE(LoadResource(Sample(), nullptr));
    EXPECT_TRUE(ResourceBytes(Sample(), MAKEINTRESOURCE(9), RT_ICON).empty());
}

TEST_F(Resources, FindResourceExWantsThatLanguage)
{
    UiLanguage lang(1031);
    // FindResourceEx uses the language it is given, even though the thread's language is German.
    HRSRC en = FindResourceEx(Sample(), RT_STRING, MAKEINTRESOURCE(1), 2057);
    ASSERT_TRUE(en);
    EXPECT_EQ(ResourceLanguage(en), 2057);
    // 3079 has no entry of its own and is served by 1031, which shares its primary language.
    HRSRC at = FindResourceEx(Sample(), RT_STRING, MAKEINTRESOURCE(1), 3079);
    ASSERT_TRUE(at);
    EXPECT_EQ(ResourceLanguage(at), 1031);
    tsl::SetLastError(0);
    // LoadString fell back to British English for French, but FindResourceEx fails for 1036
    // instead.
    EXPECT_FALSE(FindResourceEx(Sample(), RT_STRING, MAKEINTRESOURCE(1), 1036));
    EXPECT_EQ(tsl::GetLastError(), tsl::ERROR_RESOURCE_LANG_NOT_FOUND);
    HRSRC any = FindResourceEx(Sample(), RT_STRING, MAKEINTRESOURCE(1), 0);
    ASSERT_TRUE(any);
    EXPECT_EQ(ResourceLanguage(any), 1031); // 0 chooses by the thread's language
}

TEST_F(Resources, EachModuleHasItsOwnHandle)
{
    // Registering a second module does not move the default; AfxGetResourceHandle stays with
    // sample.
    HINSTANCE other = RegisterResourceModule("other", kOtherModule);
    ASSERT_NE(other, Sample());
    EXPECT_EQ(GetResourceModule("other"), other);
    EXPECT_EQ(GetResourceModule("sample"), Sample());
    EXPECT_EQ(GetResourceModuleName(other), "other");
    EXPECT_EQ(AfxGetResourceHandle(), Sample()); // the first module registered

    EXPECT_EQ(LockResource(LoadResource(other, FindResource(other, MAKEINTRESOURCE(102), RT_DIALOG))), kOther);
    // A nullptr module resolves to the current resource handle, which is still sample, so its
    // neutral dialog is found.
    EXPECT_EQ(LockResource(LoadResource(nullptr, FindResource(nullptr, MAKEINTRESOURCE(102), RT_DIALOG))), kDialog);
    AfxSetResourceHandle(other);
    EXPECT_EQ(AfxGetResourceHandle(), other);
    // After AfxSetResourceHandle, the same nullptr lookup reaches the dialog 102 of other.
    EXPECT_EQ(LockResource(LoadResource(nullptr, FindResource(nullptr, MAKEINTRESOURCE(102), RT_DIALOG))), kOther);

    // Without this step the default would stay on other, as the check after AfxSetResourceHandle
    // shows, and later tests resolving nullptr would see its data.
    UnregisterResourceModule(other);
    EXPECT_EQ(AfxGetResourceHandle(), Sample()); // the handle set falls away with its module
    EXPECT_FALSE(GetResourceModule("other"));
    tsl::SetLastError(0);
    // The handle of an unregistered module is no longer known, and lookups through it fail with
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    EXPECT_FALSE(FindResource(other, MAKEINTRESOURCE(102), RT_DIALOG));
    EXPECT_EQ(tsl::GetLastError(), tsl::ERROR_RESOURCE_DATA_NOT_FOUND);
}
