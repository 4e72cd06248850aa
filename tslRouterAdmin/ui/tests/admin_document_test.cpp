// The administrator's document keeps no file: saving succeeds and writes nothing, and
// nothing is stored into or read from an archive.
#include "tslRouterAdmin/ui/AdminFrame.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace router;
using namespace admin;

class NoHost final : public IDocHost {
public:
    std::unique_ptr<CtslDatabase> CreateDatabase() override { return nullptr; }
    void RouterQuit() override {}
};

TEST(AdminDocument, SavesAndSerializesNothing)
{
    tsltest::TempDir dir{"admindocument"};
    const std::string file = (dir.path() / "router.tsl").string();
    NoHost host;
    admin::CAdminDocument d(host);
    d.SetTitle("Router One");

    EXPECT_TRUE(d.OnSaveDocument(file.c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    tsl::ui::CArchive store(tsl::ui::CArchive::store);
    d.Serialize(store);
    EXPECT_TRUE(store.Bytes().empty());

    tsl::ui::CArchive load(tsl::ui::CArchive::load, {1, 2, 3});
    d.Serialize(load);
    unsigned char bytes[4] = {};
    EXPECT_EQ(load.Read(bytes, sizeof bytes), 3u); // nothing was read
    EXPECT_EQ(d.GetTitle(), "Router One");
    EXPECT_EQ(d.doc.Database(), nullptr);

    // The platform's own document has no file to save to.
    tsl::ui::CDocument plain;
    EXPECT_FALSE(plain.OnSaveDocument(file.c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
