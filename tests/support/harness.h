// Runs the built programs against the simulated camera and collects what a
// user and the camera would see: exit status, standard output and standard
// error, the files left in the current directory, and the bytes on the line
// from the trace.
#ifndef PICDL_TESTS_E2E_HARNESS_H
#define PICDL_TESTS_E2E_HARNESS_H

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

extern const char* const kPrograms[4];

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Bytes for a card file: a repeating pattern that depends on the seed, so
// that pictures differ and a shifted or truncated copy is caught.
std::string Pattern(size_t size, unsigned seed);

// A memory card folder built for one test: pages in name order, each with a
// thumbnail of the same name under thumbs/.
class Card {
public:
    explicit Card(const std::string& dir);
    // Adds the next page (and its thumbnail) and returns its 1-based number.
    int add(const std::string& picture, const std::string& thumbnail);
    const std::string& dir() const { return dir_; }
    int pages() const { return static_cast<int>(pictures_.size()); }
    const std::string& picture(int page) const { return pictures_.at(page - 1); }
    const std::string& thumbnail(int page) const { return thumbnails_.at(page - 1); }

private:
    std::string dir_;
    std::vector<std::string> pictures_;
    std::vector<std::string> thumbnails_;
};

// A card of one page with the given picture and a 64-byte thumbnail.
struct OneCard {
    TempDir dir;
    Card card{dir / "card"};
    explicit OneCard(const std::string& picture);
};

// The committed sample card, read from the source tree.
struct SampleCard {
    std::string dir;
    std::vector<std::string> pictures;    // in page order
    std::vector<std::string> thumbnails;  // same order; empty when absent
    // When each picture was taken, as its Exif block says (sim/card/
    // add_dates.py), in local time and DOS's two-second steps: the date a
    // downloaded picture's file carries.
    std::vector<time_t> taken;
};
SampleCard LoadSampleCard();

// A file's modification time (-1 when there is no such file), and a time
// as local date and time for messages.
time_t Modified(const std::string& path);
std::string ShowTime(time_t when);

// One token per frame or single byte the PC sent, in order:
//   W wake byte 00, A ack 06, Sb speed frame with speed byte b,
//   Qxx query frame, Fxx fetch frame, Pn select frame for page n,
//   a "!" suffix on a frame whose checksum is wrong, ?xx any other byte.
struct Token {
    std::string text;
    uint32_t rate;  // line rate of the token's first byte
};

struct RunResult {
    int status = -1;          // exit status; 128 + signal when killed by one
    bool timedOut = false;    // killed after the time limit
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;  // the current directory after the run
    std::string trace;
    std::vector<Token> tokens;
    std::vector<std::string> notes;            // the trace's "# " lines

    std::string wire() const;                  // tokens joined by blanks
    std::string speedFrames() const;           // only the S tokens
    std::string refusals() const;              // what the camera did not accept, a line each
};

struct RunOptions {
    std::vector<std::string> args;
    std::string argv0;               // the program's name as it is told it; empty: the program's own
    std::string card;                // empty: the sample card
    std::string sim;                 // camera options
    std::string port = "sim";        // PICDL_PORT: the camera in process, or a device path; empty: unset
    std::string clock = "virtual";   // empty: unset
    bool trace = true;
    std::string input;               // standard input; empty: /dev/null
    int inputFd = -1;                // standard input from this descriptor instead (a pty's slave)
    // Standard output and standard error go to one pipe that the harness
    // reads into out (err stays empty) and closes when interruptWhen says so.
    bool outputToPipe = false;
    // Standard descriptors (0, 1, 2) the program is started with closed.
    std::vector<int> closedStreams;
    // More environment, set after the PICDL_ variables above.
    std::vector<std::pair<std::string, std::string>> environment;
    // Run in this directory (kept by the caller) instead of a fresh one, so a
    // test can put files there first.
    std::string workDir;
    long fileSizeLimit = -1;         // bytes a written file may reach, -1: none
    bool asUnprivileged = false;     // run as an ordinary user when we are root
    // Polled while the program runs with the run's scratch folder, which
    // holds "trace.txt", "stdout" and "stderr"; interruptSignals are sent,
    // back to back, once when it says so.
    std::function<bool(const std::string& scratchDir)> interruptWhen;
    std::vector<int> interruptSignals = {SIGINT};
    int timeLimitSeconds = 60;
    // The program file to run; empty: the built program of that name.
    std::string programPath;
    // Runs the program through this command (wine, say), the program's path
    // and arguments after it; argv0 is then not used.
    std::vector<std::string> launcher;
};

RunResult RunProgram(const std::string& program, const RunOptions& options);

// picdl-camera on a pty of its own, serving a card with the given options
// (and command-line flags; a device among them is served instead of a pty),
// its trace in a folder of its own; stopped with SIGTERM at the end.
class CameraProcess {
public:
    explicit CameraProcess(const std::string& card, const std::string& options = "",
                           const std::vector<std::string>& flags = {});
    ~CameraProcess() { stop(); }
    CameraProcess(const CameraProcess&) = delete;
    CameraProcess& operator=(const CameraProcess&) = delete;

    // The pty's path (or the device), as the camera printed it; empty if it did not start.
    const std::string& path() const { return path_; }
    const std::string& tracePath() const { return tracePath_; }

    // The camera vanishes, as a camera unplugged or switched off does: the
    // pty's master side closes with the process.
    void vanish();
    // Sends the process a signal: SIGSTOP and SIGCONT make a camera stall.
    void signal(int sig) const;

    // Stops the camera and returns its trace: what it received at the rate
    // the device was set to, and what it sent.
    RunResult stopAndTrace();

private:
    void stop();

    TempDir dir_;
    std::string tracePath_;
    std::string path_;
    pid_t pid_ = -1;
};

// The bytes of the trace, each way, in order.
struct TraceByte {
    double time;  // seconds of machine time
    bool toCamera;
    uint32_t rate;
    uint8_t value;
};
std::vector<TraceByte> TraceBytes(const std::string& trace, std::vector<std::string>* notes);
std::vector<Token> ParseTrace(const std::string& trace, std::vector<std::string>* notes);

// ---- What each program is expected to do ----

struct ProgramInfo {
    std::string name;
    int linkFrame;     // speed byte of the link change, -1 for none
    uint32_t fastRate; // rate after the link change, 0 for none
    int pictureFrame;  // speed byte sent at the start of a picture
    int closeFrame;    // speed byte sent after a picture
    bool rewake;       // thumbnails start by waking the camera again
    int attemptFrame;  // speed byte sent at every range attempt, -1 for none
};
const ProgramInfo& Info(const std::string& program);

// Expected wire tokens: the link set-up, one picture received in the given
// number of packets (0: the attempt ends before the fetch), and the opening
// of a thumbnail run before its first thumbnail.
std::string LinkWire(const ProgramInfo& p);
std::string AttemptWire(const ProgramInfo& p);  // sent at every range attempt, "" for none
std::string PictureWire(const ProgramInfo& p, int page, int packets);
std::string ThumbOpeningWire(const ProgramInfo& p);
std::string ThumbWire(int page, int packets);
std::string Acks(int packets);
int Packets(int32_t total, int32_t packet);
// Acknowledgements sent after the last fetch frame (picture or thumbnail),
// or -1 before one goes out.
int AcksAfterFetch(const std::vector<Token>& tokens);
std::string Join(const std::vector<std::string>& parts);  // blank-separated, empty parts left out

// ---- Expected console texts ----

std::string InitLines();  // the three lines of the link set-up
// Progress dots after each packet of a transfer of total bytes in packets of
// at most packet bytes; with stopBefore = k, only those of packets 1 to k-1.
std::string Dots(int32_t total, int32_t packet, int stopBefore = 0);
std::string Marks(int32_t total);  // "*" per full 16384 chunk, "#" for a rest
// The standard output of a page that was received and written whole, from
// its counter on, and of a page's counter and size alone (a failed attempt).
std::string PageOut(int page, int32_t count, int32_t size, const std::string& name);
std::string PageStart(int page, int32_t count, int32_t size);
std::string FileLine(int32_t size, const std::string& name);  // " -> name", marks, line end
std::string PictureName(int page);
std::string ThumbName(int page);
std::string Format(const char* format, ...);

}  // namespace e2e

#endif
