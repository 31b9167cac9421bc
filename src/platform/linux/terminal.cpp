// The ncurses terminal: start and stop (always leaving the tty usable, even when the program
// dies), drawing the screen model, the too-small notice, and reading keys through the decoder.
#include "platform/linux/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/linux/terminal_charset.h"
#include "platform/linux/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace meridian::linuxhost {

namespace {

// The tty belongs to the process, not to one Terminal object: what a signal handler or an
// exit handler needs to put it back lives here. Written only while no handler can run.
struct TtyRescue {
    volatile std::sig_atomic_t active = 0;
    termios saved{};
    std::array<char, 256> restoreSequence{};
    std::size_t restoreLength = 0;
    volatile std::sig_atomic_t wakeFd = -1;
    // The terminal itself while a frame is drawn into the frame pipe (see FramePipe).
    volatile std::sig_atomic_t terminalFd = -1;
    // Set by SIGWINCH: the next frame asks the terminal its size (not every frame does).
    volatile std::sig_atomic_t sizeMayHaveChanged = 1;
    struct sigaction previousWinch {};
    bool exitHandlerInstalled = false;
};

TtyRescue tty;

// SIGTERM and SIGHUP are not among them: they ask the station to stop (installStopSignals).
constexpr std::array<int, 7> kFatalSignals = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

volatile std::sig_atomic_t stopSignalled = 0;
// Written by the stop signal's handler, so that a wait begun just before the signal (a program
// without a terminal has no other descriptor the signal touches) still ends at once.
int stopWakeFd = -1;

// Put the tty back the way it was found: cooked mode, normal screen, cursor shown. Only
// async-signal-safe calls.
void rescueTty() {
    if (!tty.active) return;
    tty.active = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &tty.saved);
    if (tty.restoreLength > 0) {
        const int fd = tty.terminalFd >= 0 ? static_cast<int>(tty.terminalFd) : STDOUT_FILENO;
        ssize_t ignored = ::write(fd, tty.restoreSequence.data(), tty.restoreLength);
        (void)ignored;
    }
}

extern "C" void onFatalSignal(int signalNumber) {
    rescueTty();
    // The handler was installed with SA_RESETHAND: raising again ends the program as the
    // signal would have.
    ::raise(signalNumber);
}

extern "C" void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    if (stopSignalled) {
        // Asked again while still running: end now, as the signal would have.
        rescueTty();
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    stopSignalled = 1;
    if (stopWakeFd >= 0) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(stopWakeFd, &one, sizeof one);
        (void)ignored;
    }
    if (tty.wakeFd >= 0) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(tty.wakeFd, &one, sizeof one);
        (void)ignored;
    }
    errno = savedErrno;
}

extern "C" void onWindowChange(int signalNumber) {
    const int savedErrno = errno;
    tty.sizeMayHaveChanged = 1;
    if (tty.wakeFd >= 0) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(tty.wakeFd, &one, sizeof one);
        (void)ignored;
    }
    // ncurses has its own handler that turns the signal into KEY_RESIZE.
    const auto previous = tty.previousWinch;
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        previous.sa_handler != nullptr) {
        previous.sa_handler(signalNumber);
    }
    errno = savedErrno;
}

void atExitRescue() {
    if (tty.active) {
        ::endwin();
        tty.active = 0;
    }
}

void appendCapability(const char* name) {
    char* value = ::tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
    const std::size_t length = std::strlen(value);
    if (tty.restoreLength + length >= tty.restoreSequence.size()) return;
    std::memcpy(tty.restoreSequence.data() + tty.restoreLength, value, length);
    tty.restoreLength += length;
}

// CGA colour number to the curses colour number (curses counts red before blue).
constexpr std::array<short, 16> kCgaToCurses = {
    COLOR_BLACK,   COLOR_BLUE,        COLOR_GREEN,      COLOR_CYAN,      COLOR_RED,       COLOR_MAGENTA,
    COLOR_YELLOW,  COLOR_WHITE,       8 + COLOR_BLACK,  8 + COLOR_BLUE,  8 + COLOR_GREEN, 8 + COLOR_CYAN,
    8 + COLOR_RED, 8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE,
};

std::int64_t steadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void drainDescriptor(int fd) {
    if (fd < 0) return;
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {}
}

// A line-drawing stand-in for a frame or block character, for terminals without Unicode.
const cchar_t* lineDrawingFor(unsigned char cp437) {
    switch (cp437) {
        case 0xB3:
        case 0xBA: return WACS_VLINE;
        case 0xC4:
        case 0xCD: return WACS_HLINE;
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6: return WACS_ULCORNER;
        case 0xBF:
        case 0xBB:
        case 0xB8:
        case 0xB7: return WACS_URCORNER;
        case 0xC0:
        case 0xC8:
        case 0xD4:
        case 0xD3: return WACS_LLCORNER;
        case 0xD9:
        case 0xBC:
        case 0xBE:
        case 0xBD: return WACS_LRCORNER;
        case 0xC3:
        case 0xCC:
        case 0xC6:
        case 0xC7: return WACS_LTEE;
        case 0xB4:
        case 0xB9:
        case 0xB5:
        case 0xB6: return WACS_RTEE;
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2: return WACS_TTEE;
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0: return WACS_BTEE;
        case 0xC5:
        case 0xCE:
        case 0xD8:
        case 0xD7: return WACS_PLUS;
        case 0xB0:
        case 0xB1:
        case 0xB2: return WACS_CKBOARD;
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: return WACS_BLOCK;
        case 0xFE:
        case 0x07:
        case 0xF9:
        case 0xFA: return WACS_BULLET;
        case 0xF8: return WACS_DEGREE;
        case 0xF1: return WACS_PLMINUS;
        case 0xF2: return WACS_GEQUAL;
        case 0xF3: return WACS_LEQUAL;
        case 0xE3: return WACS_PI;
        case 0x9C: return WACS_STERLING;
        case 0x18:
        case 0x1E: return WACS_UARROW;
        case 0x19:
        case 0x1F: return WACS_DARROW;
        case 0x1A:
        case 0x10: return WACS_RARROW;
        case 0x1B:
        case 0x11: return WACS_LARROW;
        default: return nullptr;
    }
}

// Lines of at most `width` columns, broken between words where a word fits.
std::vector<std::string> wrapWords(const std::string& text, int width) {
    std::vector<std::string> lines;
    if (width < 1) return lines;
    const auto limit = static_cast<std::size_t>(width);
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > limit) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        while (line.size() > limit) {
            lines.push_back(line.substr(0, limit));
            line.erase(0, limit);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string textOfCells(const CellGrid& cells) {
    std::array<std::string, kScreenRows> lines;
    int lastNonEmpty = -1;
    for (int row = 0; row < kScreenRows; ++row) {
        int end = kScreenCols;
        while (end > 0 && (cells[row][end - 1].ch == ' ' || cells[row][end - 1].ch == 0)) --end;
        for (int col = 0; col < end; ++col) lines[row] += utf8ForCp437(cells[row][col].ch);
        if (end > 0) lastNonEmpty = row;
    }
    std::string text;
    for (int row = 0; row <= lastNonEmpty; ++row) {
        text += lines[row];
        text += '\n';
    }
    return text;
}

}  // namespace

void installStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    stopWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        struct sigaction stop {};
        stop.sa_handler = onStopSignal;
        sigemptyset(&stop.sa_mask);
        sigaddset(&stop.sa_mask, SIGTERM);
        sigaddset(&stop.sa_mask, SIGHUP);
        stop.sa_flags = 0;  // a wait in poll(2) ends at once
        ::sigaction(signalNumber, &stop, nullptr);
    }
}

bool stopSignalReceived() {
    return stopSignalled != 0;
}

int stopSignalDescriptor() {
    return stopWakeFd;
}

void takeStopSignalWake() {
    std::uint64_t count = 0;
    if (stopWakeFd >= 0) {
        ssize_t ignored = ::read(stopWakeFd, &count, sizeof count);
        (void)ignored;
    }
}

// ncurses sends a frame to the terminal in pieces: it flushes after each scroll region and
// each clear to the end of a line, five to nine writes for one printed line, and each write to
// a pseudo-terminal wakes the kernel's tty worker. While a frame is drawn, the standard output
// is this pipe instead; the frame then goes to the terminal in one write. A frame that changes
// the 80 x 25 screen is far smaller than the pipe; a full redraw (of a terminal of any size)
// is drawn straight to the terminal, as is everything when the pipe cannot be made.
class FramePipe {
public:
    bool open() {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
        readFd_ = fds[0];
        writeFd_ = fds[1];
        terminalFd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (terminalFd_ < 0 || ::fcntl(writeFd_, F_SETPIPE_SZ, kPipeBytes) < kPipeBytes) {
            close();
            return false;
        }
        return true;
    }
    void close() {
        for (int* fd : {&readFd_, &writeFd_, &terminalFd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    // Runs `draw` with the standard output on the pipe, then sends what it wrote to the
    // terminal at once.
    template <typename Draw>
    void drawFrame(Draw&& draw) {
        if (readFd_ < 0 || ::dup2(writeFd_, STDOUT_FILENO) < 0) {
            draw();
            return;
        }
        tty.terminalFd = terminalFd_;
        draw();
        ::dup2(terminalFd_, STDOUT_FILENO);
        tty.terminalFd = -1;
        for (;;) {
            const ssize_t got = ::read(readFd_, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            writeAll(buffer_.data(), static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < buffer_.size()) break;
        }
    }

private:
    static constexpr int kPipeBytes = 256 * 1024;

    static void writeAll(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno == EAGAIN) {
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                ::poll(&out, 1, 1000);
                continue;
            }
            if (written <= 0) return;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    int readFd_ = -1;
    int writeFd_ = -1;
    int terminalFd_ = -1;
    std::array<char, 64 * 1024> buffer_{};
};

struct Terminal::State {
    bool running = false;
    bool suspended = false;
    SCREEN* screen = nullptr;
    bool unicodeLocale = true;
    int colourCount = 0;             // 0 = monochrome
    std::array<short, 256> pairs{};  // curses fg * 16 + bg -> pair number, 0 = not yet made
    short nextPair = 1;
    KeyDecoder decoder;
    int epollFd = -1;
    int wakeFd = -1;   // signalled while decoded keys wait or the window changed size
    int timerFd = -1;  // fires when a waiting Esc counts on its own
    std::array<struct sigaction, kFatalSignals.size()> previousFatal{};
    std::array<bool, kFatalSignals.size()> fatalInstalled{};
    bool winchInstalled = false;
    FramePipe framePipe;
    // What was drawn last.
    const TextScreen* lastScreen = nullptr;
    std::uint64_t lastChanges = 0;
    bool redrawNeeded = true;
    bool showingTooSmall = false;
    CellGrid lastCells{};
    bool haveCells = false;
    // What stdscr holds, cell by cell, so that a frame writes only the cells that changed.
    CellGrid drawnCells{};
    std::uint64_t cellsDrawn = 0;

    void closeDescriptors() {
        for (int* fd : {&epollFd, &wakeFd, &timerFd}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        framePipe.close();
    }

    short pairFor(short foreground, short background) {
        const int key = foreground * 16 + background;
        if (pairs[key] != 0) return pairs[key];
        if (nextPair >= COLOR_PAIRS) return 0;
        if (::init_pair(nextPair, foreground, background) == ERR) return 0;
        pairs[key] = nextPair;
        return nextPair++;
    }

    void drawCell(int row, int col, const Cell& cell) {
        attr_t attributes = A_NORMAL;
        short pair = 0;
        const int foreground = cell.foreground & 15;
        const int background = cell.background & 7;
        if (colourCount >= 16) {
            pair = pairFor(kCgaToCurses[foreground], kCgaToCurses[background]);
        } else if (colourCount >= 8) {
            if (foreground >= 8) attributes |= A_BOLD;
            pair = pairFor(kCgaToCurses[foreground & 7], kCgaToCurses[background]);
        } else {
            if (foreground >= 8) attributes |= A_BOLD;
            if (background != 0) attributes |= A_REVERSE;
        }
        if (cell.foreground & 16) attributes |= A_BLINK;

        cchar_t out{};
        wchar_t glyph[2] = {static_cast<wchar_t>(codePointForCp437(cell.ch)), L'\0'};
        bool representable = unicodeLocale || glyph[0] < 0x80;
        if (!representable) {
            std::mbstate_t state{};
            char bytes[MB_LEN_MAX];
            representable = std::wcrtomb(bytes, glyph[0], &state) != static_cast<std::size_t>(-1);
        }
        if (representable) {
            ::setcchar(&out, glyph, attributes, pair, nullptr);
        } else if (const cchar_t* line = lineDrawingFor(cell.ch); line != nullptr) {
            wchar_t lineGlyph[CCHARW_MAX + 1] = {};
            attr_t lineAttributes = A_NORMAL;
            short linePair = 0;
            ::getcchar(line, lineGlyph, &lineAttributes, &linePair, nullptr);
            ::setcchar(&out, lineGlyph, attributes | (lineAttributes & A_ALTCHARSET), pair, nullptr);
        } else {
            const wchar_t unknown[2] = {L'?', L'\0'};
            ::setcchar(&out, unknown, attributes, pair, nullptr);
        }
        // The bottom right cell reports an error (the cursor cannot move past it) but is drawn.
        ::mvwadd_wch(stdscr, row, col, &out);
    }

    // Draws the cells that differ from what stdscr holds; everything after a full redraw.
    void drawChangedCells(const CellGrid& cells, bool everything) {
        for (int row = 0; row < kScreenRows; ++row) {
            if (!everything && cells[row] == drawnCells[row]) continue;
            for (int col = 0; col < kScreenCols; ++col) {
                if (!everything && cells[row][col] == drawnCells[row][col]) continue;
                drawCell(row, col, cells[row][col]);
                drawnCells[row][col] = cells[row][col];
                ++cellsDrawn;
            }
        }
    }

    // When the rows of the model's scroll window moved up since the last frame (lines printed
    // at its foot), stdscr's rows are moved the same way, so that only the rows that are new
    // (or were written before the move) are drawn and the terminal is told to scroll instead
    // of being sent the whole window again. The move chosen is the one that leaves the most
    // rows in place; none when no move beats leaving the rows where they are.
    void followWindowScroll(const TextScreen& model) {
        const CellGrid& cells = model.cells();
        const int top = model.windowTop() - 1;
        const int bottom = model.windowBottom() - 1;
        auto rowsInPlaceAfter = [&](int rows) {
            int same = 0;
            for (int row = top; row + rows <= bottom; ++row) same += cells[row] == drawnCells[row + rows] ? 1 : 0;
            return same;
        };
        int bestRows = 0;
        int bestSame = rowsInPlaceAfter(0);
        for (int rows = 1; rows <= bottom - top && bottom - top + 1 - rows > bestSame; ++rows) {
            const int same = rowsInPlaceAfter(rows);
            if (same > bestSame) {
                bestSame = same;
                bestRows = rows;
            }
        }
        if (bestRows == 0) return;
        ::wsetscrreg(stdscr, top, bottom);
        ::scrollok(stdscr, TRUE);
        ::wscrl(stdscr, bestRows);
        ::scrollok(stdscr, FALSE);
        ::wsetscrreg(stdscr, 0, LINES - 1);
        // The rows scrolled in hold blanks of no colour the model uses: they are drawn.
        constexpr Cell kUnknown{' ', 0xFF, 0xFF};
        for (int row = top; row <= bottom; ++row) {
            if (row + bestRows <= bottom)
                drawnCells[row] = drawnCells[row + bestRows];
            else
                drawnCells[row].fill(kUnknown);
        }
    }

    // Follow a terminal that changed size, whether or not ncurses has seen the signal yet.
    // Asked after a SIGWINCH and at every full redraw, not at every frame.
    void followSize() {
        if (!tty.sizeMayHaveChanged && !redrawNeeded) return;
        tty.sizeMayHaveChanged = 0;
        winsize size{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
            (size.ws_row != LINES || size.ws_col != COLS)) {
            ::resize_term(size.ws_row, size.ws_col);
            redrawNeeded = true;
        }
    }

    void rearmWakeups() {
        drainDescriptor(wakeFd);
        drainDescriptor(timerFd);
        if (decoder.hasKeys()) {
            std::uint64_t one = 1;
            ssize_t ignored = ::write(wakeFd, &one, sizeof one);
            (void)ignored;
        }
        itimerspec timer{};
        if (auto deadline = decoder.escapeDeadlineMillis()) {
            std::int64_t remaining = *deadline - steadyMillis();
            if (remaining < 1) remaining = 1;
            timer.it_value.tv_sec = remaining / 1000;
            timer.it_value.tv_nsec = (remaining % 1000) * 1'000'000;
        }
        ::timerfd_settime(timerFd, 0, &timer, nullptr);
    }
};

Terminal::Terminal() : state_(new State) {}

Terminal::~Terminal() {
    stop(true);
    delete state_;
}

bool Terminal::running() const {
    return state_->running;
}

bool Terminal::start() {
    State& s = *state_;
    if (s.running) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
    if (tty.active) return false;  // another Terminal has the tty

    // Only the character type follows the operator's locale: numbers, dates and sorting stay
    // as the programs and their files expect them.
    std::setlocale(LC_CTYPE, "");
    s.unicodeLocale = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    if (::tcgetattr(STDIN_FILENO, &tty.saved) != 0) return false;

    // ncurses catches SIGTSTP only when it finds it at its default, and then switches it off
    // and on around every frame (two system calls a frame). In raw mode the keyboard never
    // sends it, so ncurses is shown it ignored and the default is put back.
    struct sigaction tstp {};
    const bool tstpDefault = ::sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_DFL &&
        (tstp.sa_flags & SA_SIGINFO) == 0;
    if (tstpDefault) ::signal(SIGTSTP, SIG_IGN);
    s.screen = ::newterm(nullptr, stdout, stdin);
    if (tstpDefault) ::signal(SIGTSTP, SIG_DFL);
    if (s.screen == nullptr) return false;  // no usable terminal description
    ::set_term(s.screen);
    ::raw();
    ::noecho();
    ::nonl();
    ::keypad(stdscr, TRUE);
    ::nodelay(stdscr, TRUE);
    ::meta(stdscr, TRUE);
    ::intrflush(stdscr, FALSE);
    ::scrollok(stdscr, FALSE);
    // The terminal's own scrolling (and line insertion) may be used to show a scrolled window.
    ::idlok(stdscr, TRUE);
    // No look at the keyboard in the middle of drawing: curses would poll the terminal and
    // send what it has so far every few rows, a dozen system calls a frame, for a frame that
    // is drawn whole anyway.
    ::typeahead(-1);
    ::set_escdelay(40);
    s.colourCount = 0;
    if (::has_colors() && ::start_color() == OK) s.colourCount = COLORS >= 16 ? 16 : (COLORS >= 8 ? 8 : 0);
    s.pairs.fill(0);
    s.nextPair = 1;

    tty.restoreLength = 0;
    appendCapability("sgr0");
    appendCapability("cnorm");
    appendCapability("rmkx");
    appendCapability("rmcup");

    s.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    bool watching = s.epollFd >= 0 && s.wakeFd >= 0 && s.timerFd >= 0;
    for (int fd : {STDIN_FILENO, s.wakeFd, s.timerFd}) {
        if (!watching) break;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        watching = ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
    }
    if (!watching) {
        s.closeDescriptors();
        ::endwin();
        ::delscreen(s.screen);
        s.screen = nullptr;
        return false;
    }

    s.framePipe.open();  // without it, frames go to the terminal as ncurses sends them
    tty.wakeFd = s.wakeFd;
    tty.active = 1;
    if (!tty.exitHandlerInstalled) tty.exitHandlerInstalled = std::atexit(atExitRescue) == 0;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction current {};
        s.fatalInstalled[i] = false;
        if (::sigaction(kFatalSignals[i], nullptr, &current) != 0) continue;
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
        struct sigaction rescue {};
        rescue.sa_handler = onFatalSignal;
        sigemptyset(&rescue.sa_mask);
        rescue.sa_flags = SA_RESETHAND;
        s.fatalInstalled[i] = ::sigaction(kFatalSignals[i], &rescue, &s.previousFatal[i]) == 0;
    }
    struct sigaction winch {};
    winch.sa_handler = onWindowChange;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    s.winchInstalled = ::sigaction(SIGWINCH, &winch, &tty.previousWinch) == 0;

    s.running = true;
    s.suspended = false;
    s.redrawNeeded = true;
    s.showingTooSmall = false;
    s.lastScreen = nullptr;
    return true;
}

void Terminal::stop(bool leaveReadable) {
    State& s = *state_;
    if (!s.running) return;
    s.running = false;
    if (s.winchInstalled) ::sigaction(SIGWINCH, &tty.previousWinch, nullptr);
    s.winchInstalled = false;
    tty.wakeFd = -1;
    if (!s.suspended) {
        ::set_term(s.screen);
        ::endwin();
    }
    s.suspended = false;
    tty.active = 0;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (s.fatalInstalled[i]) ::sigaction(kFatalSignals[i], &s.previousFatal[i], nullptr);
        s.fatalInstalled[i] = false;
    }
    ::delscreen(s.screen);
    s.screen = nullptr;
    s.closeDescriptors();
    if (leaveReadable && s.haveCells) {
        const std::string text = textOfCells(s.lastCells);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(stdout);
}

void Terminal::suspend() {
    State& s = *state_;
    if (!s.running || s.suspended) return;
    ::def_prog_mode();
    ::endwin();
    std::fflush(stdout);
    s.suspended = true;
}

void Terminal::resume() {
    State& s = *state_;
    if (!s.running || !s.suspended) return;
    ::reset_prog_mode();
    s.suspended = false;
    s.redrawNeeded = true;
    ::clearok(curscr, TRUE);
    ::wrefresh(stdscr);
}

void Terminal::render(const TextScreen& screen) {
    State& s = *state_;
    if (!s.running || s.suspended) return;
    s.followSize();

    if (&screen != s.lastScreen || screen.changes() != s.lastChanges || !s.haveCells) {
        s.lastCells = screen.cells();
        s.haveCells = true;
    }

    if (LINES < kScreenRows || COLS < kScreenCols) {
        if (!s.showingTooSmall || s.redrawNeeded) {
            char need[64];
            char have[64];
            std::snprintf(need, sizeof need, "MERIDIAN needs a terminal of at least %d x %d;", kScreenCols,
                          kScreenRows);
            std::snprintf(have, sizeof have, "this one is %dx%d.", COLS, LINES);
            ::wattrset(stdscr, A_NORMAL);
            ::werase(stdscr);
            int row = 0;
            for (const char* part : {need, have}) {
                for (const std::string& line : wrapWords(part, COLS)) {
                    ::mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
                }
            }
            ::curs_set(0);
            ::wrefresh(stdscr);
            s.showingTooSmall = true;
            s.redrawNeeded = false;
        }
        s.lastScreen = nullptr;  // draw the screen as soon as the terminal is big enough
        return;
    }
    if (s.showingTooSmall) {
        s.showingTooSmall = false;
        s.redrawNeeded = true;
    }
    if (!s.redrawNeeded && &screen == s.lastScreen && screen.changes() == s.lastChanges) return;

    const bool everything = s.redrawNeeded;
    if (everything) {
        ::werase(stdscr);
        ::clearok(curscr, TRUE);
    } else {
        s.followWindowScroll(screen);
    }
    s.drawChangedCells(screen.cells(), everything);
    ::wmove(stdscr, screen.cursorRow() - 1, screen.cursorCol() - 1);
    // A shape starting in the top half of the cell is the block cursor.
    const bool block = screen.cursorStartLine() < 4;
    auto draw = [&] {
        ::curs_set(screen.cursorVisible() ? (block ? 2 : 1) : 0);
        ::wnoutrefresh(stdscr);
        ::doupdate();
    };
    if (everything) {
        draw();
    } else {
        s.framePipe.drawFrame(draw);
    }

    s.lastScreen = &screen;
    s.lastChanges = screen.changes();
    s.redrawNeeded = false;
}

std::optional<std::string> Terminal::readKey() {
    State& s = *state_;
    if (!s.running || s.suspended) return std::nullopt;
    constexpr int kMaxReadsPerCall = 64;
    bool moreWaiting = false;
    for (int reads = 0;; ++reads) {
        if (reads == kMaxReadsPerCall) {
            moreWaiting = true;
            break;
        }
        wint_t input = 0;
        const int result = ::wget_wch(stdscr, &input);
        if (result == ERR) break;
        const std::int64_t now = steadyMillis();
        if (result == KEY_CODE_YES) {
            if (input == KEY_RESIZE) {
                s.redrawNeeded = true;
                continue;
            }
            s.decoder.feed(KeyInput{true, static_cast<int>(input)}, now);
        } else {
            s.decoder.feed(KeyInput{false, static_cast<int>(input)}, now);
        }
    }
    s.decoder.expire(steadyMillis());
    std::optional<std::string> key = s.decoder.next();
    s.rearmWakeups();
    if (moreWaiting) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(s.wakeFd, &one, sizeof one);
        (void)ignored;
    }
    return key;
}

std::uint64_t Terminal::cellsDrawn() const {
    return state_->cellsDrawn;
}

bool Terminal::redrawWanted() const {
    return state_->running && state_->redrawNeeded;
}

int Terminal::inputDescriptor() const {
    return state_->running ? state_->epollFd : -1;
}

const char* Terminal::unicodeFor(unsigned char cp437) {
    return utf8ForCp437(cp437);
}

std::string Terminal::screenAsUtf8(const TextScreen& screen) {
    return textOfCells(screen.cells());
}

}  // namespace meridian::linuxhost
