/*
 * Judges a tic-tac-toe board and picks the computer's answer, without changing either the board or
 * the candidates. winningLine finds a completed line and isgmwin reduces it to yes or no.
 * isxpanwin asks the same of a move not yet played, and computerMove runs it over the candidates
 * for both marks.
 */
#include "minigames/TicTacToe.h"

namespace tictactoe {

std::optional<Cell> cellOf(std::string_view name) {
    if (name.size() < 2) return std::nullopt;
    char r = name[name.size() - 2];
    char c = name[name.size() - 1];
    if (r < '0' || r > '2' || c < '0' || c > '2') return std::nullopt;
    return Cell{r - '0', c - '0'};
}

bool isgmwin(const Board& b, std::string_view mark) { return winningLine(b, mark).has_value(); }

std::optional<std::array<Cell, 3>> winningLine(const Board& b, std::string_view mark) {
    // Walks three cells from (r0, c0) by (dr, dc): the last call below, (0, 2, 1, -1), visits
    // (0,2), (1,1) and (2,0).
    auto line = [&](int r0, int c0, int dr, int dc) -> std::optional<std::array<Cell, 3>> {
        std::array<Cell, 3> cells;
        for (int k = 0; k < 3; ++k) {
            cells[size_t(k)] = {r0 + k * dr, c0 + k * dc};
            if (b[r0 + k * dr][c0 + k * dc] != mark) return std::nullopt;
        }
        return cells;
    };
    for (int i = 0; i < 3; ++i) {
        if (auto row = line(i, 0, 0, 1)) return row;
        if (auto col = line(0, i, 1, 0)) return col;
    }
    if (auto diag = line(0, 0, 1, 1)) return diag;
    return line(0, 2, 1, -1);
}

bool isxpanwin(const Board& b, std::string_view mark, int row, int col) {
    // A cell holding the other mark is not refused here; computerMove filters on Candidate::empty
    // before it asks.
    if (row < 0 || row > 2 || col < 0 || col > 2 || b[row][col] == mark) return false;
    const std::string& centre = b[1][1];
    if (row == 2 && col == 2 && b[0][0] == centre) return true;
    if (row == 0 && col == 0 && b[2][2] == centre) return true;
    if (row == 2 && col == 0 && b[0][2] == centre) return true;
    if (row == 0 && col == 2 && b[2][0] == centre) return true;
    // The two other cells of the column, then of the row.
    const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
    if (b[r1][col] == mark && b[r2][col] == mark) return true;
    const int c1 = (col + 1) % 3, c2 = (col + 2) % 3;
    return b[row][c1] == mark && b[row][c2] == mark;
}

Reply computerMove(const Board& board, bool centreEmpty, bool playerWon,
                   std::span<const Candidate> cells) {
    if (centreEmpty) return Reply{true, std::nullopt};
    // Each pass scans all the candidates before the next starts, so a winning cell late in the
    // list beats a blocking one early in it.
    for (int pass = 0; pass < 3 && !playerWon; ++pass) {
        for (size_t i = 0; i < cells.size(); ++i) {
            const Candidate& c = cells[i];
            if (!c.empty) continue;
            bool fits =
                pass == 2 || isxpanwin(board, pass == 0 ? "x" : "o", c.cell.row, c.cell.col);
            if (fits) return Reply{false, i};
        }
    }
    // Neither centre nor index is set: the player has won or no candidate is empty, and the caller
    // has nothing to play.
    return Reply{};
}

}  // namespace tictactoe
