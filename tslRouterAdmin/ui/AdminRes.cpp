/*
 * Loads the administrator's strings, image lists, icon and cursors from the module that the
 * resource layer returns for "tslRouterAdmin". It also turns router and server byte text into
 * UTF-8. Image lists are cached per bitmap id in a function-local map, so each request for a
 * bitmap returns the same list for the rest of the run. The interface language is read from string
 * 124.
 */
#include "tslRouterAdmin/ui/AdminRes.h"

#include "tslRouterAdmin/res/admin_res.h"

#include "platform/text.h"
#include "platform/ui/controls/imagelist.h"
#include "platform/ui/resources/resload.h"
#include "platform/uibase/resources.h"

#include <map>
#include <memory>
#include <mutex>

namespace admin {

using namespace tsl::ui;
using namespace router;

namespace {

HINSTANCE Module()
{
    return GetResourceModule("tslRouterAdmin");
}

// The image lists are made once, on the window thread, and live for the whole run.
CImageList& Images(UINT bitmap, int size, COLORREF mask)
{
    static std::map<UINT, std::unique_ptr<CImageList>> lists;
    // Keyed by bitmap id only: the first request for a bitmap creates its list with that call's
    // size and mask.
    auto& list = lists[bitmap];
    if (!list) {
        list = std::make_unique<CImageList>();
        list->Create(bitmap, size, 1, mask, Module());
        // Image 7 becomes overlay 1 in every list made here, for the list bitmaps and the tree
        // alike.
        list->SetOverlayImage(7, 1);
    }
    return *list;
}

std::string Recoded(const std::string& bytes, tsl::CodePage from)
{
    auto text = tsl::Recode(bytes, from, tsl::CodePage::Utf8);
    // When recoding fails, the bytes are returned unchanged rather than as an empty string.
    return text ? *text : bytes;
}

} // namespace

std::string LoadText(unsigned id)
{
    return tsl::WideToNarrow(LoadStringText(Module(), id));
}

UiLanguage Language()
{
    // Any value other than "de", including an empty string, gives English.
    return LoadText(124) == "de" ? UiLanguage::German : UiLanguage::English;
}

CImageList& ListImages(int size)
{
    // Any size other than 32 selects the 16-pixel bitmap.
    return Images(size == 32 ? IDB_LIST32 : IDB_LIST16, size, RGB(255, 255, 255));
}

HICON ProgramIcon()
{
    return LoadIconHandle(Module(), MAKEINTRESOURCE(IDR_MAINFRAME));
}

CImageList& TreeImages()
{
    return Images(IDB_TREE, 16, RGB(255, 0, 255));
}

HCURSOR DropCursorShape(admin::DropCursor cursor)
{
    switch (cursor) {
    case admin::DropCursor::Arrow: return LoadStandardCursor(IDC_ARROW);
    case admin::DropCursor::InsertBefore: return LoadCursorResource(Module(), IDC_INSERT_BEFORE);
    case admin::DropCursor::Append: return LoadCursorResource(Module(), IDC_APPEND);
    // No, and any value outside the enum, falls through to the standard not-allowed cursor.
    case admin::DropCursor::No: break;
    }
    return LoadStandardCursor(IDC_NO);
}

std::string RouterText(const std::string& bytes)
{
    return Recoded(bytes, tsl::CodePage::Cp1252);
}

std::string ServerText(const std::string& bytes)
{
    return Recoded(bytes, tsl::CodePage::Cp1250);
}

} // namespace admin
