#include "catalog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "catalog_format.h"
#include "env_guard.h"
#include "msgsrc.h"
#include "scratch.h"

using namespace nlx;

namespace {

// Sets 1, 7 and 100; set 7 is sparse so that the searches cannot hit at their first probe.
const char* sample_source = "$set 1\n"
                            "1 sample catalog\n"
                            "2 second\n"
                            "$set 7\n"
                            "3 three\n"
                            "9 nine\n"
                            "40 forty\n"
                            "41 forty-one\n"
                            "$set 100\n"
                            "1 host !1 not found\n"
                            "2 \n";

std::string sample() { return catalog_from_source(sample_source); }

// A byte image to damage: big-endian fields by offset.
struct image {
    std::string b;
    uint32_t get(size_t off) const { return cat_get32((const unsigned char*)b.data() + off); }
    void put(size_t off, uint32_t v) { cat_put32((unsigned char*)b.data() + off, v); }
    size_t set_record(int k) const { return get(CATH_FIRST_SET) + (size_t)k * CAT_SET_SIZE; }
    size_t entry(int set_k, int m) const
    {
        return get(set_record(set_k) + CATS_INDEX) + (size_t)m * CAT_ENTRY_SIZE;
    }
};

std::string put_catalog(const std::string& dir, const std::string& name, const std::string& bytes)
{
    std::string path = dir + "/" + name;
    write_file(path, bytes);
    return path;
}

// "prefix<n>.cat" (also keeps GCC 12 from a false -Wrestrict on string concatenation)
std::string numbered(const char* prefix, int n)
{
    char b[64];
    std::snprintf(b, sizeof b, "%s%d.cat", prefix, n);
    return b;
}

const char* text(nl_catd h, int set, int msg) { return catgets(h, set, msg, "<default>"); }

TEST(Catalog, LooksUpEveryMessageAndMissesTheRest)
{
    std::string dir = scratch_dir("lookup");
    for (int flags : {0, CAT_LOAD_ALL}) {
        nl_catd h = catopen(put_catalog(dir, numbered("s", flags), sample()).c_str(), flags);
        ASSERT_NE(h, CATD_FAILED);
        struct {
            int set, msg;
            const char* want;
        } rows[] = {
            {1, 1, "sample catalog"},
            {1, 2, "second"},
            {7, 3, "three"},
            {7, 9, "nine"},
            {7, 40, "forty"},
            {7, 41, "forty-one"},
            {100, 1, "host !1 not found"},
            {100, 2, ""},
            {7, 4, "<default>"},
            {7, 42, "<default>"},
            {7, 1, "<default>"},
            {2, 1, "<default>"},
            {101, 1, "<default>"},
            {0, 1, "<default>"},
            {-1, 1, "<default>"},
            {1, 0, "<default>"},
            {1, -5, "<default>"},
        };
        for (const auto& r : rows)
            EXPECT_STREQ(text(h, r.set, r.msg), r.want) << r.set << "/" << r.msg;
        EXPECT_EQ(catclose(h), 0);
    }
}

TEST(Catalog, SetsAreReadOnFirstUseUnlessAllAreLoadedAtOpenOrTheFileIsSmall)
{
    // Spoiling the files after the open shows which sets were read at the open. A catalog
    // longer than the first read is read set by set; a short one is held whole at the open.
    std::string dir = scratch_dir("lazy");
    std::string big_source = std::string(sample_source) + "$set 200\n1 " + std::string(6000, 'b');
    std::string big = catalog_from_source(big_source.c_str());
    std::string lazy = put_catalog(dir, "lazy.cat", big);
    std::string all = put_catalog(dir, "all.cat", big);
    std::string small = put_catalog(dir, "small.cat", sample());
    nl_catd hl = catopen(lazy.c_str(), 0), ha = catopen(all.c_str(), CAT_LOAD_ALL);
    nl_catd hs = catopen(small.c_str(), 0);
    ASSERT_NE(hl, CATD_FAILED);
    ASSERT_NE(ha, CATD_FAILED);
    ASSERT_NE(hs, CATD_FAILED);
    EXPECT_STREQ(text(hl, 1, 1), "sample catalog");
    for (const std::string& path : {lazy, all, small})
        write_file(path, std::string(big.size(), 'x'));
    EXPECT_STREQ(text(hl, 1, 2), "second");    // set 1 was loaded by the first lookup
    EXPECT_STREQ(text(hl, 7, 9), "<default>"); // set 7 is read now, from the spoiled file
    EXPECT_STREQ(text(ha, 7, 9), "nine");
    EXPECT_STREQ(text(ha, 100, 1), "host !1 not found");
    EXPECT_EQ(std::strlen(text(ha, 200, 1)), 6000u);
    EXPECT_STREQ(text(hs, 7, 9), "nine");
    catclose(hl);
    catclose(ha);
    catclose(hs);
}

TEST(Catalog, DamagedFilesAreRefused)
{
    std::string dir = scratch_dir("refused");
    const std::function<void(image&)> damages[] = {
        [](image& i) { i.b[0] = '#'; },                 // magic
        [](image& i) { i.put(CATH_FORMAT, 2); },        // format 2
        [](image& i) { i.put(CATH_SETS, 0); },          // no sets
        [](image& i) { i.put(CATH_SETS, 4); },          // chain ends before 4 sets
        [](image& i) { i.put(CATH_SETS, 0x10000000); }, // more sets than the file holds
        [](image& i) { i.put(CATH_FIRST_SET, (uint32_t)i.b.size() - 10); }, // record past the end
        [](image& i) { i.put(CATH_FIRST_SET, 0xFFFFFFF0u); },
        [](image& i) { // a deleted record chained to itself
            size_t r = i.set_record(0);
            i.put(r + CATS_DELETED, 1);
            i.put(r + CATS_NEXT, (uint32_t)r);
        },
        [](image& i) { i.b.resize(20); }, // short header
        [](image& i) { i.b.clear(); },
    };
    int n = 0;
    for (const auto& damage : damages) {
        image i{sample()};
        damage(i);
        std::string path = put_catalog(dir, numbered("bad", n++), i.b);
        EXPECT_EQ(catopen(path.c_str(), 0), CATD_FAILED) << "damage " << n - 1;
    }
    errno = 0;
    EXPECT_EQ(catopen((dir + "/missing.cat").c_str(), 0), CATD_FAILED);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(catopen("", 0), CATD_FAILED);
    EXPECT_EQ(catopen(nullptr, 0), CATD_FAILED);
}

TEST(Catalog, DamagedSetsAndMessagesAreNotFound)
{
    std::string dir = scratch_dir("damaged");
    struct {
        const char* what;
        std::function<void(image&)> damage;
        int set, msg; // the damaged message (or one of the damaged set)
    } rows[] = {
        {"text area past the end",
         [](image& i) { i.put(i.set_record(1) + CATS_TEXT_SIZE, 1u << 30); }, 7, 9},
        {"text offset past the end",
         [](image& i) { i.put(i.set_record(1) + CATS_TEXT, 0xFFFFFF00u); }, 7, 9},
        {"index past the end",
         [](image& i) { i.put(i.set_record(1) + CATS_INDEX, (uint32_t)i.b.size() - 4); }, 7, 9},
        {"count past the end", [](image& i) { i.put(i.set_record(1) + CATS_COUNT, 0x7FFFFFFF); }, 7,
         9},
        {"message offset past its area", [](image& i) { i.put(i.entry(1, 1) + CATM_OFFSET, 5000); },
         7, 9},
        {"text without its NUL", [](image& i) { i.b.back() = 'x'; }, 100, 2},
        {"deleted message", [](image& i) { i.put(i.entry(1, 1) + CATM_DELETED, 1); }, 7, 9},
    };
    int n = 0;
    for (const auto& r : rows) {
        image i{sample()};
        r.damage(i);
        nl_catd h = catopen(put_catalog(dir, numbered("d", n++), i.b).c_str(), 0);
        ASSERT_NE(h, CATD_FAILED) << r.what;
        EXPECT_STREQ(text(h, r.set, r.msg), "<default>") << r.what;
        EXPECT_STREQ(text(h, 1, 1), "sample catalog") << r.what; // other sets still work
        catclose(h);
    }
    // A deleted message leaves its neighbours in place.
    image i{sample()};
    i.put(i.entry(1, 1) + CATM_DELETED, 1);
    nl_catd h = catopen(put_catalog(dir, "neighbours.cat", i.b).c_str(), 0);
    EXPECT_STREQ(text(h, 7, 3), "three");
    EXPECT_STREQ(text(h, 7, 40), "forty");
    catclose(h);
}

// Random damage to the fields of a real catalog: opening, every lookup and the listing must
// stay within the data (the sanitizers of the debug build watch the reads).
TEST(Catalog, RandomDamageNeverReadsOutsideTheFile)
{
    std::string dir = scratch_dir("fuzz");
    const std::string good = sample();
    std::mt19937 rng(7);
    const uint32_t values[] = {0,
                               1,
                               2,
                               12,
                               27,
                               28,
                               0x7FFFFFFF,
                               0xFFFFFFFF,
                               (uint32_t)good.size(),
                               (uint32_t)good.size() - 1};
    for (int n = 0; n < 400; ++n) {
        image i{good};
        for (int k = 1 + (int)(rng() % 3); k > 0; --k) {
            size_t off = rng() % (good.size() - 3);
            i.put(off, rng() % 4 ? values[rng() % std::size(values)] : (uint32_t)rng());
        }
        nl_catd h =
            catopen(put_catalog(dir, numbered("f", n), i.b).c_str(), n % 2 ? CAT_LOAD_ALL : 0);
        for (int set : {1, 7, 100, 0, 2})
            for (int msg = 0; msg < 45; ++msg) {
                const char* t = text(h, set, msg);
                ASSERT_TRUE(t);
                (void)std::strlen(t);
            }
        catclose(h);
        std::string listing, error;
        catalog_list((const unsigned char*)i.b.data(), i.b.size(), listing, error);
    }
}

TEST(Catalog, DeletedSetBetweenLiveOnesIsSkipped)
{
    image i{sample()};
    i.put(i.set_record(1) + CATS_DELETED, 1);
    i.put(CATH_SETS, 2); // only live sets count
    std::string path = put_catalog(scratch_dir("delset"), "delset.cat", i.b);
    nl_catd h = catopen(path.c_str(), 0);
    ASSERT_NE(h, CATD_FAILED);
    EXPECT_STREQ(text(h, 1, 2), "second");
    EXPECT_STREQ(text(h, 7, 3), "<default>");
    EXPECT_STREQ(text(h, 100, 1), "host !1 not found");
    catclose(h);
}

std::vector<std::string> search_order(const char* templates, const char* name, const char* locale)
{
    std::vector<std::string> tried;
    char found[CAT_PATH_SIZE];
    auto collect = [](const char* path, void* ctx) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(path);
        return false;
    };
    EXPECT_EQ(cat_search(templates, name, locale, collect, &tried, found, sizeof found), -1);
    return tried;
}

TEST(Catalog, SearchListExpansion)
{
    using v = std::vector<std::string>;
    EXPECT_EQ(search_order("%N.cat", "qzb", "fr_CA"), v{"qzb.cat"});
    EXPECT_EQ(search_order("C:\\cat\\%L\\%N.cat;%N.cat", "qzb", "fr_CA"),
              (v{"C:\\cat\\fr_CA\\qzb.cat", "C:\\cat\\fr\\qzb.cat", "C:\\cat\\fr_FR\\qzb.cat",
                 "C:\\cat\\C\\qzb.cat", "qzb.cat"}));
    EXPECT_EQ(search_order("/n/%l/%t/%c/%N:/m/%L", "zandrel", "fr_CA"),
              (v{"/n/fr/CA//zandrel", "/n/fr///zandrel", "/n/fr/FR//zandrel", "/n/C///zandrel",
                 "/m/fr_CA", "/m/fr", "/m/fr_FR", "/m/C"}));
    // en_US: its catalog directory is C, tried once.
    EXPECT_EQ(search_order("%L/%N", "qzb", "en_US.UTF-8"), (v{"en_US/qzb", "en/qzb", "C/qzb"}));
    // "%" with another letter stays, and the letter after it is read as usual.
    EXPECT_EQ(search_order("%x%%N%", "qzb", "C"), v{"%x%qzb%"});
    // Empty elements are skipped; a path too long for the buffer is not tried.
    std::string longer = std::string(CAT_PATH_SIZE, 'a') + "%N;;d:%N";
    EXPECT_EQ(search_order(longer.c_str(), "qzb", "C"), v{"d:qzb"});
}

TEST(Catalog, OpensThroughNlspathWithTheLocaleOfTheFlag)
{
    std::string dir = scratch_dir("nlspath");
    write_file(dir + "/fr_FR/loc.cat", catalog_from_source("1 loc catalogue\n"));
    write_file(dir + "/C/loc.cat", catalog_from_source("1 loc catalog\n"));
    env_guard nlspath("NLSPATH", (dir + "/%L/%N.cat").c_str());
    env_guard lang("LANG", "fr_CA");
    env_guard all("LC_ALL", "en_US");
    env_guard messages("LC_MESSAGES", nullptr);
    nl_catd h0 = catopen("loc", 0), h1 = catopen("loc", 1);
    EXPECT_STREQ(text(h0, 1, 1), "loc catalogue"); // flag 0: LANG
    EXPECT_STREQ(text(h1, 1, 1), "loc catalog");   // other flags: LC_ALL first
    catclose(h0);
    catclose(h1);
    env_guard no_all("LC_ALL", nullptr);
    env_guard msgs("LC_MESSAGES", "fr_FR");
    env_guard lang_c("LANG", "C");
    nl_catd h2 = catopen("loc", 1);
    EXPECT_STREQ(text(h2, 1, 1), "loc catalogue"); // then LC_MESSAGES
    catclose(h2);
    EXPECT_EQ(catopen("absent", 0), CATD_FAILED);
}

TEST(Catalog, CacheReadsAPathOnceAndEvictsTheOldestClosedEntry)
{
    std::string dir = scratch_dir("cache");
    std::vector<std::string> paths;
    std::vector<nl_catd> handles;
    for (int k = 0; k < 11; ++k) {
        paths.push_back(put_catalog(dir, numbered("c", k),
                                    catalog_from_source("1 catalog " + std::to_string(k) + "\n")));
    }
    for (int k = 0; k < 10; ++k) {
        handles.push_back(catopen(paths[k].c_str(), 0));
        ASSERT_NE(handles[k], CATD_FAILED);
    }
    // Every entry in use: nothing can be opened.
    EXPECT_EQ(catopen(paths[10].c_str(), 0), CATD_FAILED);
    EXPECT_EQ(errno, EMFILE);
    // Spoil the files once their sets are loaded: what is cached is not read again.
    for (int k = 0; k < 10; ++k) {
        EXPECT_STREQ(text(handles[k], 1, 1), ("catalog " + std::to_string(k)).c_str());
        write_file(paths[k], "spoiled");
    }
    EXPECT_EQ(catopen(paths[4].c_str(), 0), handles[4]);
    EXPECT_STREQ(text(handles[4], 1, 1), "catalog 4");
    // Close 3 and 7 (3 has the older stamp): the next new path takes the entry of 3.
    EXPECT_EQ(catclose(handles[3]), 0);
    EXPECT_EQ(catclose(handles[7]), 0);
    nl_catd h10 = catopen(paths[10].c_str(), 0);
    ASSERT_NE(h10, CATD_FAILED);
    EXPECT_STREQ(text(h10, 1, 1), "catalog 10");
    EXPECT_STREQ(text(handles[3], 1, 1), "<default>"); // its handle now finds nothing
    EXPECT_EQ(catclose(handles[3]), -1);
    EXPECT_EQ(catopen(paths[7].c_str(), 0), handles[7]);  // still cached
    EXPECT_EQ(catopen(paths[3].c_str(), 0), CATD_FAILED); // read again: spoiled
    for (int k = 0; k < 10; ++k) catclose(handles[k]);
    catclose(h10);
    EXPECT_EQ(catclose(CATD_FAILED), -1);
    EXPECT_EQ(catclose(12345), -1);
}

} // namespace
