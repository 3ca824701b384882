// Tic-tac-toe rules: the board, its line tests and the computer's reply.
// Plain values, no nodes: the mini-game layer shows and hides the cell sprites
// and keeps the board in step with them.
// Depends on: nothing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tictactoe {

// Row-major cells: "" empty, "o" the player, "x" the computer.
using Board = std::array<std::array<std::string, 3>, 3>;

struct Cell {
    int row = 0;
    int col = 0;
};

// Row and column from the last two characters of a cell's name ("dianji_11" is
// the centre). Nullopt when they are not two digits of 0 to 2.
std::optional<Cell> cellOf(std::string_view name);

// Some row, column or diagonal holds `mark` in all three cells.
bool isgmwin(const Board& board, std::string_view mark);

// The three cells of the first row, column or diagonal (in that order) that hold
// `mark` in all three; nullopt when none does.
std::optional<std::array<Cell, 3>> winningLine(const Board& board, std::string_view mark);

// Playing `mark` at (row, col) would complete a line. The diagonal tests compare
// the corner with the centre, not with `mark`: a diagonal counts for either mark
// once its corner matches the centre.
bool isxpanwin(const Board& board, std::string_view mark, int row, int col);

// A cell as the computer scans it, in the scene file's order.
struct Candidate {
    Cell cell;
    bool empty = false;  // its sprite is hidden
};

// The computer's reply: the centre when it is free, else the first empty
// candidate that wins, then the first that blocks, then the first at all. No
// pass runs once the player has won.
struct Reply {
    bool centre = false;
    std::optional<size_t> index;  // into the candidates, when not the centre
};
Reply computerMove(const Board& board, bool centreEmpty, bool playerWon,
                   std::span<const Candidate> cells);

}  // namespace tictactoe
