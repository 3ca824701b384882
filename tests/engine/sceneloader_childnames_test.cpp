// ChildNameIndex: a parent's children by name, the first of equal names in draw order,
// and never an answer from before a tree edit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/assets/ChildNameIndex.h"

using namespace engine;

namespace {

Ref<Node> child(Node* parent, const std::string& name, int z = 0) {
    Ref<Node> n = Node::create();
    n->setName(name);
    parent->addChild(n, z);
    return n;
}

TEST(ChildNameIndexTest, FindsTheFirstOfEqualNamesInDrawOrder) {
    Ref<Node> parent = Node::create();
    for (int i = 0; i < 20; ++i) child(parent, "n" + std::to_string(i));
    Ref<Node> firstTwin = child(parent, "twin");
    Ref<Node> secondTwin = child(parent, "twin");
    Ref<Node> laterButDrawnFirst = child(parent, "front", 0);
    Ref<Node> front = child(parent, "front", -1);
    ChildNameIndex index(*parent);
    EXPECT_EQ(index.find("twin"), firstTwin.get());
    EXPECT_EQ(index.find("front"), front.get());
    EXPECT_EQ(index.find("n7"), parent->getChildren()[8].get());  // after "front" at z -1
    EXPECT_EQ(index.find("n"), nullptr);
    EXPECT_EQ(index.find(""), nullptr);
    EXPECT_EQ(index.find("twin "), nullptr);
}

// Each edit is made after the table exists; the next look-up sees the tree as it is. A
// removed child is freed, so a stale answer would also show under the sanitizers.
TEST(ChildNameIndexTest, AnEditOfTheChildrenIsSeenByTheNextLookUp) {
    struct Edit {
        const char* what;
        const char* query;
        // Makes the edit; returns the child `query` must then find (null: none).
        std::function<Node*(Node& parent, Ref<Node>& a, Node* laterA)> edit;
    };
    const Edit edits[] = {
        {"rename the first a", "a",
         [](Node&, Ref<Node>& a, Node* laterA) {
             a->setName("c");
             return laterA;
         }},
        {"rename to a new name", "c",
         [](Node&, Ref<Node>& a, Node*) {
             a->setName("c");
             return a.get();
         }},
        {"remove the first a", "a",
         [](Node& p, Ref<Node>& a, Node* laterA) {
             p.removeChild(a);
             a.reset();
             return laterA;
         }},
        {"remove all", "a",
         [](Node& p, Ref<Node>& a, Node*) -> Node* {
             p.removeAllChildren();
             a.reset();
             return nullptr;
         }},
        {"add an a drawn first", "a",
         [](Node& p, Ref<Node>&, Node*) { return child(&p, "a", -1).get(); }},
        {"add an a drawn last", "a",
         [](Node& p, Ref<Node>& a, Node*) {
             child(&p, "a", 5);
             return a.get();
         }},
        {"draw the later a first", "a",
         [](Node&, Ref<Node>&, Node* laterA) {
             laterA->setLocalZOrder(-1);
             return laterA;
         }},
    };
    for (const Edit& e : edits) {
        Ref<Node> parent = Node::create();
        for (int i = 0; i < 12; ++i) child(parent, "n" + std::to_string(i));
        Ref<Node> a = child(parent, "a");
        Ref<Node> laterA = child(parent, "a");
        ChildNameIndex index(*parent);
        ASSERT_EQ(index.find("a"), a.get()) << e.what;
        ASSERT_EQ(index.find("c"), nullptr) << e.what;
        Node* expected = e.edit(*parent, a, laterA.get());
        EXPECT_EQ(index.find(e.query), expected) << e.what;
        EXPECT_EQ(index.find("n3"), parent->getChildByName("n3")) << e.what;
    }
}

}  // namespace
