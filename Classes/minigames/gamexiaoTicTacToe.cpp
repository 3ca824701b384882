// gamexiao: level 3's tic-tac-toe in "qxyouxi". The player's circle and the
// computer's cross are shown by revealing the tapped or chosen cell sprite; the
// board and its rules are tictactoe's.
#include "engine/actions/Action.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/stage/Director.h"
#include "minigames/TicTacToe.h"
#include "minigames/gamexiao.h"

using namespace engine;

namespace {

// The two nodes of "qxyouxi" that are never cells.
bool isCell(const Node* n) { return n->getName() != "qitu_12" && n->getName() != "notouch"; }

// The winning circles turn green and pulse: the game is decided without another tap.
constexpr Color3B kWinGlow{150, 255, 120};
constexpr int kGlowTag = 3301;

}  // namespace

void gamexiao::ticTacToeEnded(Node* node) {
    if (node->isVisible()) {
        // A placed mark, the board or the backdrop: report a decided game and close.
        if (!won_ && !lost_) return;
        if (lost_)
            playEffect("mmcw_eff.mp3");
        else
            reportTicTacToeWin(node);
        closeWindow();
        logLine(LogLevel::Debug, "tenrooms", "zhengque");
        return;
    }
    playEffect("button_click.mp3");
    if (won_ || lost_) {
        // Decided: from now on only the board and the backdrop answer.
        auto* dispatcher = Director::getInstance()->getEventDispatcher();
        for (const Ref<Node>& n : touchNodes_)
            if (isCell(n.get())) dispatcher->removeEventListenersForTarget(n.get());
        return;
    }
    std::optional<tictactoe::Cell> cell = tictactoe::cellOf(node->getName());
    if (!cell) {
        logLine(LogLevel::Warn, "tenrooms",
                "gamexiao: %s: \"%s\" does not end in a row and a column 0 to 2; not a cell",
                sceneFile().c_str(), printable(node->getName()).c_str());
        return;
    }
    setFrame(node, "3g_o.png");
    node->setVisible(true);
    board_[cell->row][cell->col] = "o";
    won_ = tictactoe::isgmwin(board_, "o");
    computerMove(node);
    if (won_) showTicTacToeWin();
}

void gamexiao::showTicTacToeWin() {
    std::optional<std::array<tictactoe::Cell, 3>> line = tictactoe::winningLine(board_, "o");
    if (!line) return;
    for (const Ref<Node>& n : touchNodes_) {
        if (!isCell(n.get())) continue;
        std::optional<tictactoe::Cell> c = tictactoe::cellOf(n->getName());
        if (!c || !n->isVisible()) continue;
        for (const tictactoe::Cell& w : *line) {
            if (w.row != c->row || w.col != c->col) continue;
            n->setColor(kWinGlow);
            const float base = n->getScale();
            glowing_.emplace_back(n, base);
            Ref<Action> pulse = RepeatForever::create(
                Sequence::create(ScaleTo::create(0.4f, base * 1.18f), ScaleTo::create(0.4f, base)));
            pulse->setTag(kGlowTag);
            n->runAction(pulse);
        }
    }
}

void gamexiao::reportTicTacToeWin(Node* node) {
    if (!won_ || winReported_) return;
    winReported_ = true;
    passOnAs(node, "qxcgeng");
}

void gamexiao::ticTacToeClosing() {
    // A won game counts when the window closes, as the tap on the board would count it.
    if (won_) {
        Node* game = root_ ? root_->getChildByName("qxyouxi") : nullptr;
        Node* board = game ? game->getChildByName("qitu_12") : nullptr;
        if (board) reportTicTacToeWin(board);
    }
    resetTicTacToe();
}

void gamexiao::computerMove(Node* played) {
    Node* parent = played->getParent();
    Node* centre = parent ? parent->getChildByName("dianji_11") : nullptr;
    std::vector<Node*> cells;
    std::vector<tictactoe::Candidate> candidates;
    for (const Ref<Node>& n : touchNodes_) {
        if (!isCell(n.get())) continue;
        std::optional<tictactoe::Cell> c = tictactoe::cellOf(n->getName());
        if (!c) continue;
        cells.push_back(n.get());
        candidates.push_back({*c, !n->isVisible()});
    }
    tictactoe::Reply reply =
        tictactoe::computerMove(board_, centre && !centre->isVisible(), won_, candidates);
    Node* taken = nullptr;
    tictactoe::Cell at;
    if (reply.centre) {
        taken = centre;
        at = {1, 1};
    } else if (reply.index) {
        taken = cells[*reply.index];
        at = candidates[*reply.index].cell;
    }
    if (!taken) return;  // the board is full
    // The hidden cell already carries the cross frame.
    taken->setVisible(true);
    board_[at.row][at.col] = "x";
    lost_ = tictactoe::isgmwin(board_, "x");
}

void gamexiao::resetTicTacToe() {
    for (const Ref<Node>& n : touchNodes_) {
        if (!isCell(n.get())) continue;
        n->setVisible(false);
        setFrame(n.get(), "3g_x.png");
    }
    for (auto& [n, scale] : glowing_) {
        if (Action* glow = n->getActionByTag(kGlowTag)) n->stopAction(glow);
        n->setColor(Color3B::WHITE);
        n->setScale(scale);
    }
    glowing_.clear();
    board_ = {};
    won_ = lost_ = winReported_ = false;
}
