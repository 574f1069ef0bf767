#include "tally/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "intake/cgi_lib.h"
#include "tally/smart_memory.h"

namespace {

// One list under the default accounting, released afterwards.
class ListTest : public ::testing::Test {
   protected:
    void SetUp() override {
        CgiEnvironment env;
        initialize(settings_, env);
        gListInfo.first = gListInfo.last = nullptr;
        smart_memory_init(settings_);
        init_list(&head_, &info_, "Top URLs");
    }
    void TearDown() override {
        destroyListInfo();
        destroy(head_);
    }
    void Add(const char* key, int fold = 0, const char* subkey = nullptr) {
        add_item(&head_, info_, key, subkey, nullptr, fold);
    }
    // "key:count" of every top-level entry, in chain order.
    static std::vector<std::string> Entries(const TallyItem* head) {
        std::vector<std::string> out;
        for (; head != nullptr; head = head->next) {
            out.push_back(std::string(head->name) + ":" + std::to_string(head->count));
        }
        return out;
    }
    // The same in ascending key order.
    static std::vector<std::string> InKeyOrder(TallyItem** head) {
        order_list(head);
        return Entries(*head);
    }

    ReportSettings settings_;
    TallyItem* head_ = nullptr;
    ListInfo* info_ = nullptr;
};

using V = std::vector<std::string>;

TEST_F(ListTest, KeepsKeyOrderAndSortsByCount) {
    for (const char* k : {"a", "b", "a"}) Add(k);
    EXPECT_EQ(InKeyOrder(&head_), (V{"a:2", "b:1"}));
    EXPECT_EQ(info_->entries, 2);
    head_ = SortList(head_);
    EXPECT_EQ(Entries(head_), (V{"a:2", "b:1"}));
}

TEST_F(ListTest, CaseFoldingKeepsTheFirstCaseSeen) {
    Add("Mozilla", 1);
    Add("MOZILLA", 1);
    EXPECT_EQ(InKeyOrder(&head_), (V{"Mozilla:2"}));

    TallyItem* exact = nullptr;
    ListInfo* exact_info = nullptr;
    init_list(&exact, &exact_info, "Browsers");
    add_item(&exact, exact_info, "Mozilla", nullptr, nullptr, 0);
    add_item(&exact, exact_info, "MOZILLA", nullptr, nullptr, 0);
    EXPECT_EQ(InKeyOrder(&exact), (V{"MOZILLA:1", "Mozilla:1"}));
    destroy(exact);
}

// Merging into a list that records were counted into keeps the spelling
// each entry has, whatever number the record loop keeps in the entry's
// merging field; merge_entry_from of a lower part takes that part's.
TEST_F(ListTest, MergingOutsideAMergerKeepsTheSpellingCounted) {
    Add("/Index.html", 1);
    head_->byte_row = 7;  // as the record loop numbers a URL's row
    merge_entry(&head_, info_, "/INDEX.HTML", 11, 2, 1, nullptr);
    EXPECT_EQ(Entries(head_), (V{"/Index.html:3"}));
    EXPECT_EQ(head_->byte_row, 7u);

    TallyItem* merged = nullptr;
    ListInfo* merged_info = nullptr;
    init_list(&merged, &merged_info, "Merged");
    merge_entry_from(&merged, merged_info, "/INDEX.html", 11, 1, 1, nullptr, 3);
    merge_entry_from(&merged, merged_info, "/index.HTML", 11, 1, 1, nullptr, 1);
    merge_entry_from(&merged, merged_info, "/Index.HTML", 11, 1, 1, nullptr, 2);
    EXPECT_EQ(Entries(merged), (V{"/index.HTML:3"}));
    destroy(merged);
}

TEST_F(ListTest, EqualCountsSortInDescendingKeyOrder) {
    for (int i = 0; i < 5; ++i) {
        for (const char* k : {"banana", "cherry", "apple"}) Add(k);
    }
    head_ = SortList(head_);
    EXPECT_EQ(Entries(head_), (V{"cherry:5", "banana:5", "apple:5"}));
}

TEST_F(ListTest, SortOrdersByCountThenKey) {
    for (const char* k : {"x", "y", "z", "y", "x", "y", "z", "y", "x", "y", "z", "y", "y"}) Add(k);
    head_ = SortList(head_);
    EXPECT_EQ(Entries(head_), (V{"y:7", "z:3", "x:3"}));
}

TEST_F(ListTest, CaseFoldedOrderUsesCaseBlindComparison) {
    // '_' sorts between upper and lower case letters, so "B" and "_" change
    // places when case is ignored.
    for (const char* k : {"B", "_"}) Add(k, 1);
    EXPECT_EQ(InKeyOrder(&head_), (V{"_:1", "B:1"}));
    head_ = SortList(head_);
    EXPECT_EQ(Entries(head_), (V{"B:1", "_:1"}));

    TallyItem* exact = nullptr;
    ListInfo* exact_info = nullptr;
    init_list(&exact, &exact_info, "Domains");
    for (const char* k : {"_", "B"}) add_item(&exact, exact_info, k, nullptr, nullptr, 0);
    EXPECT_EQ(InKeyOrder(&exact), (V{"B:1", "_:1"}));
    exact = SortList(exact);
    EXPECT_EQ(Entries(exact), (V{"_:1", "B:1"}));
    destroy(exact);
}

TEST_F(ListTest, SubListsCountReferrersUnderTheirUrl) {
    Add("/missing.html", 0, "http://a.example/");
    Add("/missing.html", 0, "http://b.example/");
    Add("/missing.html", 0, "http://a.example/");
    Add("/missing.html", 0, nullptr);
    Add("/missing.html", 0, "");  // an empty referrer counts as none
    Add("/gone.html", 0, "http://c.example/");
    EXPECT_EQ(InKeyOrder(&head_), (V{"/gone.html:1", "/missing.html:5"}));
    EXPECT_EQ(info_->entries, 2);  // sub-list entries are not counted
    TallyItem* missing = head_->next;
    EXPECT_EQ(InKeyOrder(&missing->sublist), (V{"http://a.example/:2", "http://b.example/:1"}));
    EXPECT_EQ(TotalList(head_), 6);
    EXPECT_EQ(list_length(head_), 2);
    EXPECT_EQ(TotalList(missing->sublist), 3);
    EXPECT_EQ(gSM_CurrentBytesAllocated, 5 * SM_RECORD_BYTES);
}

TEST_F(ListTest, EmptyAndSingleLists) {
    EXPECT_EQ(list_length(nullptr), 0);
    EXPECT_EQ(TotalList(nullptr), 0);
    EXPECT_EQ(SortList(nullptr), nullptr);
    Add(nullptr);
    Add("");
    EXPECT_EQ(head_, nullptr);
    Add("only");
    TallyItem* first = head_;
    EXPECT_EQ(SortList(head_), first);
}

TEST_F(ListTest, LongKeysAreCutTo243Characters) {
    const std::string k242(242, 'k'), k243(243, 'k');
    for (const std::string& key : {k242, k243, k243 + "x", k243 + "yz", k242 + "q"}) {
        Add(key.c_str());
    }
    EXPECT_EQ(list_length(head_), 3);
    order_list(&head_);
    const TallyItem* e = head_;
    EXPECT_EQ(std::strlen(e->name), 242u);
    e = e->next;
    EXPECT_EQ(std::string(e->name), k243);
    EXPECT_EQ(e->count, 3);  // the 243-, 244- and 245-character keys
    EXPECT_EQ(std::string(e->next->name), k242 + "q");
}

TEST_F(ListTest, RegistryKeepsRegistrationOrder) {
    TallyItem* second = nullptr;
    ListInfo* second_info = nullptr;
    init_list(&second, &second_info, "Top Referrers");
    EXPECT_EQ(gListInfo.first, info_);
    EXPECT_EQ(gListInfo.last, second_info);
    EXPECT_EQ(info_->next, second_info);
    EXPECT_STREQ(second_info->title, "Top Referrers");
    EXPECT_EQ(second_info->head, &second);
    EXPECT_EQ(second_info->entries, 0);
    EXPECT_EQ(second_info->reclaimed, 0);
}

// Many keys, with case variants and shared prefixes, checked against an
// ordered map under the same comparison: order, counts, first case, sort
// (of the chain in key order, or of the chain as add_item left it).
void CheckAgainstModel(int fold, bool order_first) {
    struct Less {
        int fold;
        bool operator()(const std::string& a, const std::string& b) const {
            if (!fold) return a < b;
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                    auto lx =
                        static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(x)));
                    auto ly =
                        static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(y)));
                    return lx < ly;
                });
        }
    };
    std::map<std::string, std::pair<std::string, int>, Less> model(Less{fold});

    TallyItem* head = nullptr;
    ListInfo* info = nullptr;
    init_list(&head, &info, "Top URLs");
    std::mt19937 rng(7 + fold);
    const char* parts[] = {"/", "a", "B", "b", "A", "_", "z", "\xc3", "\xa9", "/docs"};
    for (int i = 0; i < 60000; ++i) {
        std::string key;
        int len = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < len; ++k) key += parts[rng() % 10];
        add_item(&head, info, key.c_str(), nullptr, nullptr, fold);
        auto it = model.find(key);
        if (it == model.end()) {
            model.emplace(key, std::make_pair(key, 1));
        } else {
            ++it->second.second;
        }
    }
    std::vector<std::pair<std::string, int>> want;
    for (const auto& [k, v] : model) want.push_back(v);
    std::vector<std::pair<std::string, int>> got;
    if (order_first) {
        order_list(&head);
        for (const TallyItem* e = head; e != nullptr; e = e->next) {
            got.emplace_back(e->name, e->count);
        }
        ASSERT_EQ(got, want);
    }
    EXPECT_EQ(info->entries, static_cast<int32_t>(want.size()));
    EXPECT_EQ(list_length(head), static_cast<int32_t>(want.size()));

    // Sorted: descending count, equal counts in descending key order.
    std::stable_sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return Less{fold}(b.first, a.first);
    });
    head = SortList(head);
    got.clear();
    for (const TallyItem* e = head; e != nullptr; e = e->next) got.emplace_back(e->name, e->count);
    EXPECT_EQ(got, want);
    destroy(head);
}

TEST_F(ListTest, SortWithoutWorkingMemoryGivesTheSameOrder) {
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%u", static_cast<unsigned>(rng() % 500));
        Add(key, 1);
    }
    TallyItem* other = nullptr;
    ListInfo* other_info = nullptr;
    init_list(&other, &other_info, "Domains");
    for (TallyItem* e = head_; e != nullptr; e = e->next) {
        for (int i = 0; i < e->count; ++i)
            add_item(&other, other_info, e->name, nullptr, nullptr, 1);
    }
    head_ = SortList(head_);
    smart_memory_refuse(-1);
    other = SortList(other);
    smart_memory_refuse(0);
    std::vector<std::string> a = Entries(head_), b = Entries(other);
    destroy(other);
    EXPECT_EQ(a, b);
}

// Equal counts leave the order to the keys: keys that share long beginnings
// and part at either side of the sort's eight-character steps, keys that
// are the beginning of others, bytes above 0x7f, in both comparisons. The
// order merge-sorted in place, without the working array, is the reference.
TEST_F(ListTest, EqualCountsOfLongSharedKeysSortAsWithoutWorkingMemory) {
    std::vector<std::string> keys;
    for (size_t shared : {size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17},
                          size_t{40}, LIST_KEY_MAX - 1}) {
        const std::string base(shared, 'p');
        for (const char* tail : {"", "a", "b", "B", "ab", "\xe9", "_", "a\xe9"}) {
            keys.push_back(base + tail);
        }
        keys.push_back(base.substr(0, shared - 1) + "q");
    }
    for (int fold : {0, 1}) {
        TallyItem* lists[2] = {nullptr, nullptr};
        ListInfo* infos[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            init_list(&lists[i], &infos[i], "Top URLs");
            for (const std::string& key : keys)
                add_item(&lists[i], infos[i], key.c_str(), nullptr, nullptr, fold);
        }
        lists[0] = SortList(lists[0]);
        smart_memory_refuse(-1);
        lists[1] = SortList(lists[1]);
        smart_memory_refuse(0);
        EXPECT_EQ(Entries(lists[0]), Entries(lists[1])) << (fold ? "case-blind" : "exact");
        for (TallyItem* list : lists) destroy(list);
    }
}

TEST_F(ListTest, ManyKeysMatchAnOrderedModel) {
    for (bool order_first : {true, false}) {
        CheckAgainstModel(0, order_first);
        CheckAgainstModel(1, order_first);
    }
}

TEST_F(ListTest, OrderingMergesNewEntriesIntoTheOrderedRest) {
    std::mt19937 rng(5);
    std::map<std::string, int> model;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "k%u", static_cast<unsigned>(rng() % 700));
            Add(key);
            ++model[key];
        }
    };
    auto want = [&]() {
        V out;
        for (const auto& [k, n] : model) out.push_back(k + ":" + std::to_string(n));
        return out;
    };
    add(400);
    EXPECT_EQ(InKeyOrder(&head_), want());
    EXPECT_EQ(InKeyOrder(&head_), want());  // a second call changes nothing
    add(300);  // new keys and known ones, before and between the ordered entries
    EXPECT_EQ(InKeyOrder(&head_), want());
    EXPECT_EQ(list_length(head_), static_cast<int32_t>(model.size()));

    // Sorted by count, then added to again: ordering starts from scratch.
    head_ = SortList(head_);
    add(200);
    EXPECT_EQ(InKeyOrder(&head_), want());
    EXPECT_EQ(list_length(head_), static_cast<int32_t>(model.size()));
    EXPECT_EQ(TotalList(head_), 900);
}

TEST_F(ListTest, EqualCountsSortInDescendingKeyOrderWhateverTheChainOrder) {
    // Never put in key order before the sort; the keys share long prefixes
    // and differ in letter case and in characters between the capitals and
    // the small letters.
    const char* keys[] = {"http://example.org/b", "http://example.org/_", "http://example.org/A",
                          "http://example.org/c", "http://example.org/",  "x"};
    for (const char* k : keys) Add(k, 1);
    head_ = SortList(head_);
    EXPECT_EQ(Entries(head_),
              (V{"x:1", "http://example.org/c:1", "http://example.org/b:1",
                 "http://example.org/A:1", "http://example.org/_:1", "http://example.org/:1"}));

    TallyItem* exact = nullptr;
    ListInfo* exact_info = nullptr;
    init_list(&exact, &exact_info, "Domains");
    for (const char* k : keys) add_item(&exact, exact_info, k, nullptr, nullptr, 0);
    add_item(&exact, exact_info, "http://example.org/A", nullptr, nullptr, 0);
    exact = SortList(exact);
    EXPECT_EQ(Entries(exact),
              (V{"http://example.org/A:2", "x:1", "http://example.org/c:1",
                 "http://example.org/b:1", "http://example.org/_:1", "http://example.org/:1"}));
    destroy(exact);
}

// Entries made outside the list, as a record read back holds them.
TallyItem* Detached(const std::string& key, int32_t count, uint8_t fold) {
    auto* item = static_cast<TallyItem*>(std::calloc(1, sizeof(TallyItem) + key.size() + 1));
    item->name = reinterpret_cast<char*>(item + 1);
    std::memcpy(item->name, key.data(), key.size());
    item->length = static_cast<uint16_t>(key.size());
    item->casefold = fold;
    item->count = count;
    item->chain_length = item->unordered = -1;
    return item;
}

// Sorted chains of disjoint keys taken whole into a list give the list that
// counting every occurrence one by one gives: the same order (ties between
// chains included), the same accounting figures, and a list that goes on
// counting into the entries it took.
TEST_F(ListTest, AdoptedSortedChainsAreTheListCountedOneByOne) {
    struct Key {
        const char* key;
        int32_t count;
        const char* sub;  // one sub-list key, counted once per occurrence
    };
    const Key keys[] = {{"/a", 3, "r1"},    {"/B", 1, nullptr}, {"/c", 3, nullptr},
                        {"/D", 2, "r2"},    {"/e", 1, nullptr}, {"/F", 3, nullptr},
                        {"/g", 2, nullptr}, {"/h", 1, "r1"}};
    for (const Key& k : keys)
        for (int32_t i = 0; i < k.count; ++i) Add(k.key, 1, k.sub);
    const int64_t counted = gSM_TotalBytesAllocated;
    const int32_t entries = info_->entries;
    head_ = SortList(head_);
    const V expected = Entries(head_);

    smart_memory_init(settings_);
    TallyItem* taken = nullptr;
    ListInfo* taken_info = nullptr;
    init_list(&taken, &taken_info, "Taken");
    TallyItem* chains[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < std::size(keys); ++i) {
        TallyItem* item = Detached(keys[i].key, keys[i].count, 1);
        if (keys[i].sub) item->sublist = Detached(keys[i].sub, keys[i].count, 1);
        item->next = chains[i % 3];
        chains[i % 3] = item;
    }
    for (TallyItem*& chain : chains) chain = SortList(chain);
    const TakenEntries took = adopt_sorted_chains(&taken, taken_info, chains, 3);
    EXPECT_EQ(took.top, 8);
    EXPECT_EQ(took.sub, 3);
    smart_count_records(taken_info, took.top, took.sub);
    EXPECT_EQ(Entries(taken), expected);
    EXPECT_EQ(SortList(taken), taken);  // in order already
    EXPECT_EQ(gSM_TotalBytesAllocated, counted);
    EXPECT_EQ(taken_info->entries, entries);
    EXPECT_EQ(list_length(taken), 8);

    // Counting goes on into the entries taken, whatever the letter case.
    add_item(&taken, taken_info, "/b", "r3", nullptr, 1);
    add_item(&taken, taken_info, "/A", "R1", nullptr, 1);
    add_item(&taken, taken_info, "/new", nullptr, nullptr, 1);
    EXPECT_EQ(list_length(taken), 9);
    taken = SortList(taken);
    EXPECT_EQ(Entries(taken),
              (V{"/a:4", "/F:3", "/c:3", "/g:2", "/D:2", "/B:2", "/new:1", "/h:1", "/e:1"}));
    EXPECT_EQ(Entries(taken->sublist), (V{"r1:4"}));
    destroy(taken);
}

// The entries read from a list's index are the chain's, each once, however
// often the index grew; where the index does not hold the chain (a list
// taken whole has none until it is counted into), or the room is short,
// none are given and the caller walks the chain.
TEST_F(ListTest, IndexEntriesAreTheChainsEntriesEachOnce) {
    const TallyItem* none[1] = {nullptr};
    EXPECT_EQ(list_index_entries(info_, head_, none, 1), 0u);  // empty
    for (int i = 0; i < 700; ++i) {
        const std::string key = "/k" + std::to_string(i * 37 % 500) + (i % 3 == 0 ? "X" : "x");
        Add(key.c_str(), 1);
    }
    auto sorted = [](std::vector<const TallyItem*> items) {
        std::sort(items.begin(), items.end());
        return items;
    };
    std::vector<const TallyItem*> chain;
    for (const TallyItem* item = head_; item != nullptr; item = item->next) chain.push_back(item);
    ASSERT_EQ(chain.size(), 500u);
    std::vector<const TallyItem*> got(chain.size() + 1, nullptr);
    ASSERT_EQ(list_index_entries(info_, head_, got.data(), got.size()), chain.size());
    got.resize(chain.size());
    EXPECT_EQ(sorted(got), sorted(chain));
    EXPECT_EQ(list_index_entries(info_, head_, got.data(), chain.size() - 1), 0u);

    // A list taken whole from sorted chains, then counted into.
    head_ = SortList(head_);
    TallyItem* taken = nullptr;
    ListInfo* taken_info = nullptr;
    init_list(&taken, &taken_info, "Taken");
    TallyItem* chains[2] = {Detached("/b", 2, 0), Detached("/a", 1, 0)};
    adopt_sorted_chains(&taken, taken_info, chains, 2);
    EXPECT_EQ(list_index_entries(taken_info, taken, got.data(), got.size()), 0u);
    add_item(&taken, taken_info, "/c", nullptr, nullptr, 0);
    ASSERT_EQ(list_index_entries(taken_info, taken, got.data(), got.size()), 3u);
    std::vector<std::string> keys;
    for (size_t i = 0; i < 3; ++i) keys.emplace_back(got[i]->name);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (V{"/a", "/b", "/c"}));
    destroy(taken);
}

// Any number of sorted chains (powers of two and others, some chains left
// empty) is taken in the order counting one by one gives; and a list taken
// in order, or sorted once, that is counted into again (no new key, so the
// chain keeps its first entry) sorts anew, the top-level list and a
// sub-list alike.
TEST_F(ListTest, TakenOrSortedListsCountedIntoAgainSortAnew) {
    std::mt19937 rng(7);
    for (const int n : {1, 2, 3, 5, 8, 9, 13}) {
        SCOPED_TRACE(n);
        smart_memory_init(settings_);
        TallyItem* model = nullptr;
        ListInfo* model_info = nullptr;
        init_list(&model, &model_info, "Model");
        std::vector<TallyItem*> chains(static_cast<size_t>(n), nullptr);
        for (int k = 0; k < 40; ++k) {
            // http://x/ keys share their first eight characters
            const std::string key = "http://x/" + std::to_string(rng() % 1000) + "/" +
                                    std::to_string(k) + (k % 2 != 0 ? "A" : "a");
            const auto count = static_cast<int32_t>(1 + rng() % 3);
            for (int32_t i = 0; i < count; ++i)
                add_item(&model, model_info, key.c_str(), nullptr, nullptr, 1);
            TallyItem* item = Detached(key, count, 1);
            TallyItem*& chain = chains[static_cast<size_t>(k % (n + 1 < 4 ? n : n - 1))];
            item->next = chain;
            chain = item;
        }
        model = SortList(model);
        for (TallyItem*& chain : chains) chain = SortList(chain);
        TallyItem* taken = nullptr;
        ListInfo* taken_info = nullptr;
        init_list(&taken, &taken_info, "Taken");
        adopt_sorted_chains(&taken, taken_info, chains.data(), n);
        ASSERT_EQ(Entries(taken), Entries(model));
        EXPECT_EQ(SortList(taken), taken);

        // The last entry, counted past the first, goes first.
        const std::string last = [&] {
            const TallyItem* e = taken;
            while (e->next != nullptr) e = e->next;
            return std::string(e->name);
        }();
        for (int i = 0; i < 4; ++i) {
            add_item(&taken, taken_info, last.c_str(), nullptr, nullptr, 1);
            add_item(&model, model_info, last.c_str(), nullptr, nullptr, 1);
        }
        taken = SortList(taken);
        model = SortList(model);
        EXPECT_EQ(std::string(taken->name), last);
        EXPECT_EQ(Entries(taken), Entries(model));
        destroy(taken);
        destroy(model);
    }

    // A sorted sub-list counted into again.
    for (const char* sub : {"r1", "r2", "r2", "r3", "r3", "r3"}) Add("/u", 0, sub);
    head_->sublist = SortList(head_->sublist);
    EXPECT_EQ(Entries(head_->sublist), (V{"r3:3", "r2:2", "r1:1"}));
    for (int i = 0; i < 3; ++i) Add("/u", 0, "r1");
    head_->sublist = SortList(head_->sublist);
    EXPECT_EQ(Entries(head_->sublist), (V{"r1:4", "r3:3", "r2:2"}));
}

// A case-blind list takes a key with any one letter in the other case as
// the same key, wherever the letter stands among the hash's steps and its
// last words, the ends of the alphabet too; the entry keeps the case seen
// first.
TEST_F(ListTest, CaseBlindListTakesEveryCaseVariantAsTheSameKey) {
    const char letters[] = "AZmazM";
    std::map<std::string, int> want;
    for (size_t len : {size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{17},
                       size_t{31}, size_t{32}, size_t{33}, size_t{64}, LIST_KEY_MAX}) {
        std::string text;
        for (size_t i = 0; i < len; ++i) text += letters[(i + len) % 6];
        Add(text.c_str(), 1);
        for (size_t at = 0; at < len; ++at) {
            std::string variant = text;
            variant[at] = static_cast<char>(variant[at] ^ 0x20);
            Add(variant.c_str(), 1);
        }
        want[text] = static_cast<int>(len) + 1;
    }
    std::map<std::string, int> counts;
    for (const TallyItem* e = head_; e != nullptr; e = e->next) counts[e->name] = e->count;
    EXPECT_EQ(counts, want);
}

// The key comparison a lookup makes after the hash: keys of every length up
// to the cap, equal and differing in one byte at each place (the places its
// steps and overlapping last load cover), in blocks of exactly
// their length so that a read past the key is caught under the sanitizer.
TEST(ListKeysEqual, EveryLengthAndEveryPlaceOfADifference) {
    for (size_t len = 0; len <= LIST_KEY_MAX; ++len) {
        std::unique_ptr<char[]> a(new char[len]), b(new char[len]);
        for (size_t i = 0; i < len; ++i) a[i] = b[i] = static_cast<char>('a' + i % 26);
        EXPECT_TRUE(list_keys_equal(a.get(), b.get(), len)) << len;
        for (size_t at = 0; at < len; ++at) {
            b[at] = static_cast<char>(b[at] ^ 0x01);
            EXPECT_FALSE(list_keys_equal(a.get(), b.get(), len)) << len << " at " << at;
            b[at] = a[at];
        }
    }
}

// Counting keys that do not end in a NUL (as the workers' records hand them
// over), of lengths around the comparison's steps and at the cap: a repeat
// finds its entry, a key one character off or of other case (in a list
// that tells case) makes its own, and a case-blind list takes the case
// variant as the same key.
TEST_F(ListTest, MergedKeysOfEveryStepLengthFindTheirEntries) {
    struct Case {
        size_t len;
        int fold;
    };
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{4, 0}, Case{7, 1}, Case{8, 0}, Case{9, 1},
                         Case{16, 0}, Case{17, 1}, Case{LIST_KEY_MAX, 0}, Case{LIST_KEY_MAX, 1}}) {
        TallyItem* head = nullptr;
        ListInfo* info = nullptr;
        init_list(&head, &info, "Top Referrers");
        std::string text;
        for (size_t i = 0; i < c.len; ++i) text += static_cast<char>('a' + i % 26);
        std::string last_off = text, other_case = text;
        last_off.back() = '_';
        other_case.back() =
            static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        for (const std::string* key : {&text, &last_off, &text, &other_case}) {
            std::unique_ptr<char[]> exact(new char[c.len]);
            std::memcpy(exact.get(), key->data(), c.len);
            merge_entry(&head, info, exact.get(), c.len, 2, c.fold, nullptr);
        }
        std::map<std::string, int> counts;
        for (const TallyItem* e = head; e != nullptr; e = e->next) counts[e->name] = e->count;
        const std::map<std::string, int> want =
            c.fold ? std::map<std::string, int>{{text, 6}, {last_off, 2}}
                   : std::map<std::string, int>{{text, 4}, {last_off, 2}, {other_case, 2}};
        EXPECT_EQ(counts, want) << c.len << (c.fold ? " case-blind" : "");
        destroy(head);
    }
}

// SortListFirst leads with exactly the entries of SortList's first places
// that count enough, in that order, whatever the chain's order, on lists
// with many equal counts (so the cut falls inside a run of ties), under
// both comparisons and without working memory; every entry stays on the
// chain, the chain figures stay right, and counting and sorting go on. The
// same holds when the entries are taken from the list's index.
TEST_F(ListTest, SortListFirstLeadsWithTheFirstRowsOfTheOrder) {
    struct Case {
        size_t first;
        int32_t least;
    };
    const Case cases[] = {{0, 1},    {1, 1},  {5, 1},         {12, 1},
                          {12, 3},   {40, 1}, {SIZE_MAX, 1},  {SIZE_MAX, 3},
                          {1000, 2}, {7, 9},  {3, INT32_MIN}, {30, 100}};
    for (const int fold : {0, 1}) {
        for (const bool refused : {false, true}) {
            for (const bool byIndex : {false, true}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message()
                                 << "fold " << fold << " refused " << refused << " by index "
                                 << byIndex << " first " << c.first << " least " << c.least);
                    std::mt19937 rng(static_cast<unsigned>(c.first % 97 + 3));
                    TallyItem* head = nullptr;
                    ListInfo* info = nullptr;
                    init_list(&head, &info, "Cut");
                    // 40 keys, counts 1 to 4 mostly, two spellings of some keys.
                    std::map<std::string, int32_t> counts;  // by comparable key
                    std::map<std::string, std::string> shown;
                    for (int k = 0; k < 40; ++k) {
                        std::string key =
                            "/k" + std::to_string(rng() % 30) + (k % 3 == 0 ? "A" : "b");
                        const int32_t times = k % 13 == 0 ? 9 : static_cast<int32_t>(1 + rng() % 4);
                        for (int32_t i = 0; i < times; ++i)
                            add_item(&head, info, key.c_str(), nullptr, nullptr, fold);
                        std::string comparable = key;
                        if (fold != 0)
                            for (char& ch : comparable)
                                ch =
                                    static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                        counts[comparable] += times;
                        shown.emplace(comparable, key);
                    }
                    std::vector<std::pair<int32_t, std::string>> order;
                    for (const auto& [key, count] : counts) order.emplace_back(count, key);
                    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                        return a.first != b.first ? a.first > b.first : a.second > b.second;
                    });
                    V want;
                    for (const auto& [count, key] : order) {
                        if (want.size() >= c.first || count < c.least) break;
                        want.push_back(shown[key] + ":" + std::to_string(count));
                    }
                    if (refused) smart_memory_refuse(-1);
                    size_t sorted = 999;
                    head = byIndex ? SortListFirstByIndex(info, head, c.first, c.least, &sorted)
                                   : SortListFirst(head, c.first, c.least, &sorted);
                    smart_memory_refuse(0);
                    ASSERT_EQ(sorted, want.size());
                    const V got = Entries(head);
                    EXPECT_EQ(V(got.begin(), got.begin() + static_cast<ptrdiff_t>(sorted)), want);
                    EXPECT_EQ(list_length(head), static_cast<int32_t>(counts.size()));
                    V all = got;
                    std::sort(all.begin(), all.end());
                    V every;
                    for (const auto& [key, count] : counts)
                        every.push_back(shown[key] + ":" + std::to_string(count));
                    std::sort(every.begin(), every.end());
                    EXPECT_EQ(all, every);
                    // The whole order afterwards, and counting into the list.
                    head = SortList(head);
                    V full;
                    for (const auto& [count, key] : order)
                        full.push_back(shown[key] + ":" + std::to_string(count));
                    EXPECT_EQ(Entries(head), full);
                    add_item(&head, info, shown[order.back().second].c_str(), nullptr, nullptr,
                             fold);
                    EXPECT_EQ(list_length(head), static_cast<int32_t>(counts.size()));
                    destroy(head);
                }
            }
        }
    }
}

// cut_list keeps the first entries as the list (its figures right, in
// SortList's order), and hands back the others.
TEST_F(ListTest, CutListKeepsTheFirstEntries) {
    for (const char* key : {"/a", "/b", "/b", "/c", "/c", "/c", "/d"}) Add(key);
    size_t sorted = 0;
    head_ = SortListFirst(head_, 2, 1, &sorted);
    ASSERT_EQ(sorted, 2u);
    TallyItem* left = cut_list(head_, sorted);
    EXPECT_EQ(Entries(head_), (V{"/c:3", "/b:2"}));
    EXPECT_EQ(list_length(head_), 2);
    EXPECT_EQ(SortList(head_), head_);
    V rest = Entries(left);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (V{"/a:1", "/d:1"}));
    EXPECT_EQ(list_length(left), 2);
    EXPECT_EQ(cut_list(head_, 5), nullptr);  // shorter than asked
    EXPECT_EQ(list_length(head_), 2);
    destroy(left);
}

}  // namespace
