// Change lists on a typical room: a rule list of 60 elements with a dozen attributes
// each, and an item whose change list rewrites three attributes of a rule half-way down
// the list. Select/Deselect is what every inventory tap costs.
#include <benchmark/benchmark.h>

#include <string>

#include "core/LevelXml.h"
#include "engine/io/XmlLimits.h"
#include "level/ElementMatch.h"

namespace {

std::string roomXml(int rules) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<guanka>\n<objects>\n";
    for (int i = 0; i < rules; ++i) x += "  <obj" + std::to_string(i) + "/>\n";
    x += "</objects>\n<rules>\n";
    for (int i = 0; i < rules; ++i) {
        x += "  <obj" + std::to_string(i) +
             " iskezhixing=\"0\" setkezhixing=\"0\" setvisible=\"1\" daoqianz=\"" +
             std::to_string(i % 4) +
             "\" tiaozhen=\"2\" x=\"120.5\" y=\"300\" setpos=\"1\" cspfrme=\"frame\" "
             "znumm=\"0\" contnum=\"3\" click_eff=\"1\"/>\n";
    }
    x += "  <yaoshi iszhanlia=\"1\" tishi=\"tancts\" tanname=\"xiang\">\n"
         "    <obj" +
         std::to_string(rules / 2) +
         " iskezhixing=\"1\" tishi=\"gexing\" setkezhixing=\"1\"/>\n  </yaoshi>\n";
    x += "</rules>\n</guanka>\n";
    return x;
}

struct Room {
    Room() : doc(levelxml::parseDocument(roomXml(60), "bench", levelxml::DocKind::LevelScript)) {
        book.setRuleList(levelxml::ruleList(*doc));
        change = book.XMLElementfind("yaoshi", nullptr)->FirstChildElement();
    }
    std::unique_ptr<tinyxml2::XMLDocument> doc;
    ChangeLists book;
    tinyxml2::XMLElement* change = nullptr;
};

// Selecting and putting away an item whose target already has its snapshot.
void BM_findwupSelectDeselect(benchmark::State& state) {
    Room room;
    room.book.findwup(room.change, EventType::Select, nullptr);
    room.book.findwup(room.change, EventType::Deselect, nullptr);
    for (auto _ : state) {
        room.book.findwup(room.change, EventType::Select, nullptr);
        room.book.findwup(room.change, EventType::Deselect, nullptr);
    }
    benchmark::DoNotOptimize(room.book.snapshots().data());
}
BENCHMARK(BM_findwupSelectDeselect);

// The first selection of a level: the snapshot is taken.
void BM_findwupFirstSelect(benchmark::State& state) {
    Room room;
    for (auto _ : state) {
        room.book.clearSnapshots();
        room.book.findwup(room.change, EventType::Select, nullptr);
        room.book.findwup(room.change, EventType::Deselect, nullptr);
    }
    benchmark::DoNotOptimize(room.book.snapshots().data());
}
BENCHMARK(BM_findwupFirstSelect);

// A change list run by a tap: written, not remembered.
void BM_findwupTap(benchmark::State& state) {
    Room room;
    for (auto _ : state) room.book.findwup(room.change, EventType::Tap, nullptr);
    benchmark::DoNotOptimize(room.change);
}
BENCHMARK(BM_findwupTap);

// The bound checked before every parse, next to the parse it guards: a real room and
// the largest document a level script may be (one element with 1024 attributes).
void BM_boundThenParseRoom(benchmark::State& state) {
    const std::string xml = roomXml(60);
    for (auto _ : state) {
        std::string problem;
        benchmark::DoNotOptimize(
            engine::withinXmlLimits(xml, engine::XmlKind::LevelScript, &problem));
        benchmark::DoNotOptimize(
            levelxml::parseDocument(xml, "bench", levelxml::DocKind::LevelScript));
    }
}
BENCHMARK(BM_boundThenParseRoom)->Unit(benchmark::kMicrosecond);

void BM_boundOnly(benchmark::State& state) {
    std::string xml = "<l><o/><r><e";
    for (int i = 0; i < state.range(0); ++i) xml += " a" + std::to_string(i) + "=\"1\"";
    xml += "/></r></l>";
    for (auto _ : state) {
        std::string problem;
        benchmark::DoNotOptimize(
            engine::withinXmlLimits(xml, engine::XmlKind::LevelScript, &problem));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_boundOnly)->Arg(1024)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
