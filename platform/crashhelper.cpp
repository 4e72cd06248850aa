// The crash reporter's helper side (program tslcrashreport): a fresh process that completes
// the report entry the fault handler started. It may allocate, lock and read the registry,
// because none of the crashed process's locks are in it.
#include "platform/atomicfile.h"
#include "platform/crash_record.h"
#include "platform/crashreport.h"
#include "platform/fd.h"
#include "platform/regfile.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tsl {

namespace {
namespace fs = std::filesystem;
using crashrec::XmlEscape;

struct Mapping {
    std::uint64_t start, end, offset;
    std::string path;
};

// Reads the memory map of the crashed process, which is still alive because its fault handler is
// blocked waiting for this helper. Only lines whose path begins with '/' are kept, so anonymous
// memory and bracketed entries such as [stack] or [vdso] are dropped. A map that cannot be opened
// gives an empty list, and every frame then stays without module and function.
std::vector<Mapping> ReadMaps(const std::string& pid)
{
    std::vector<Mapping> out;
    std::ifstream in("/proc/" + pid + "/maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string range, perms, offset, dev, inode, path;
        s >> range >> perms >> offset >> dev >> inode;
        // The path is the rest of the line after the leading blanks, so a path containing spaces
        // stays whole; a line with only five fields leaves it empty and is skipped.
        std::getline(s >> std::ws, path);
        auto dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path.front() != '/')
            continue;
        // All three numbers are hexadecimal. For example, "7f3a00001000-7f3a00005000 r-xp 00002000
        // ..." gives start 0x7f3a00001000, end 0x7f3a00005000 and file offset 0x2000.
        out.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                       std::stoull(range.substr(dash + 1), nullptr, 16), std::stoull(offset, nullptr, 16), path});
    }
    return out;
}

// Function symbols of one ELF file, by virtual address.
class ElfSymbols {
public:
    // Everything is read once here. A file that cannot be opened, is shorter than an ELF header or
    // is not 64-bit ELF leaves both tables empty, so every later lookup returns nothing.
    explicit ElfSymbols(const std::string& path) { Load(path); }

    // The file offset of a mapped byte as a virtual address of the file.
    std::optional<std::uint64_t> VirtualAddress(std::uint64_t fileOffset) const
    {
        // Translates the offset through the PT_LOAD segments. For example, a segment with offset
        // 0x1000 and vaddr 0x401000 maps file offset 0x1234 to 0x401234. Only the file-backed
        // bytes of a segment count, so an offset outside all of them gives nullopt.
        for (const auto& seg : loads_)
            if (fileOffset >= seg.offset && fileOffset < seg.offset + seg.size)
                return fileOffset - seg.offset + seg.vaddr;
        return std::nullopt;
    }

    std::string Describe(std::uint64_t vaddr) const
    {
        // Binary search needs syms_ sorted by value. upper_bound finds the first symbol starting
        // above vaddr, and the step back lands on the last one starting at or below it.
        auto it = std::upper_bound(syms_.begin(), syms_.end(), vaddr,
                                   [](std::uint64_t a, const Sym& s) { return a < s.value; });
        if (it == syms_.begin())
            return {};
        --it;
        // A zero-size symbol counts as one byte long, so it matches only its exact start address.
        // An address past the symbol's end, such as a gap between functions, yields an empty
        // string.
        if (vaddr >= it->value + std::max<std::uint64_t>(it->size, 1))
            return {};
        int status = 0;
        // A name that does not demangle, such as a plain C symbol, is kept raw. The result looks
        // like "name+0x1a", where the offset is measured from the symbol's start.
        char* d = abi::__cxa_demangle(it->name.c_str(), nullptr, nullptr, &status);
        std::string name = d && status == 0 ? d : it->name;
        std::free(d);
        char off[32];
        std::snprintf(off, sizeof off, "+0x%llx", static_cast<unsigned long long>(vaddr - it->value));
        return name + off;
    }

private:
    struct Sym {
        std::uint64_t value, size;
        std::string name;
    };
    struct Load {
        std::uint64_t offset, size, vaddr;
    };
    std::vector<Sym> syms_;
    std::vector<Load> loads_;

    void Load(const std::string& path)
    {
        void* map = MAP_FAILED;
        std::size_t size = 0;
        {
            const tsl::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat st {};
            // Files shorter than an ELF header are refused here, so Parse can read the header
            // fields without checking bounds.
            if (!fd || fstat(fd.fd(), &st) != 0 || st.st_size < off_t(sizeof(Elf64_Ehdr)))
                return;
            size = std::size_t(st.st_size);
            map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.fd(), 0); // the mapping outlives the descriptor
        }
        if (map == MAP_FAILED)
            return;
        Parse(static_cast<const unsigned char*>(map), size);
        // The tables hold their own copies of names and numbers, so nothing refers to the mapping
        // after Parse returns.
        munmap(map, size);
    }

    // Every table entry is bounds-checked: the file is only trusted as far as it goes.
    void Parse(const unsigned char* data, std::size_t size)
    {
        // in(off, len) holds when [off, off+len) lies inside the file. Testing off <= size first
        // lets len <= size - off work without the sum wrapping around.
        auto in = [size](std::uint64_t off, std::uint64_t len) { return off <= size && len <= size - off; };
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data);
        if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
            return;
        // Program headers are used only when their entry size is the 64-bit one and the whole
        // table lies inside the file. p_filesz, not p_memsz, is stored, so only bytes present in
        // the file can translate.
        if (eh->e_phentsize == sizeof(Elf64_Phdr) && in(eh->e_phoff, std::uint64_t(eh->e_phnum) * sizeof(Elf64_Phdr))) {
            const auto* ph = reinterpret_cast<const Elf64_Phdr*>(data + eh->e_phoff);
            for (int i = 0; i < eh->e_phnum; ++i)
                if (ph[i].p_type == PT_LOAD)
                    loads_.push_back({ph[i].p_offset, ph[i].p_filesz, ph[i].p_vaddr});
        }
        // Without a valid section header table there is no symbol table to read. The load segments
        // found above are kept, but Describe will find nothing.
        if (eh->e_shentsize != sizeof(Elf64_Shdr) || !in(eh->e_shoff, std::uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr)))
            return;
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(data + eh->e_shoff);
        // Pass 0 takes the full symbol table. Pass 1, for the dynamic symbols, runs only if pass 0
        // produced no function symbols, as happens for a stripped library.
        for (int pass = 0; pass < 2 && syms_.empty(); ++pass) {
            Elf64_Word want = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
            for (int i = 0; i < eh->e_shnum; ++i) {
                // sh_link names the section holding the symbol names. A link out of range or an
                // unexpected entry size makes the table unusable, so it is skipped.
                if (sh[i].sh_type != want || sh[i].sh_link >= eh->e_shnum || sh[i].sh_entsize != sizeof(Elf64_Sym))
                    continue;
                const Elf64_Shdr& strs = sh[sh[i].sh_link];
                if (!in(sh[i].sh_offset, sh[i].sh_size) || !in(strs.sh_offset, strs.sh_size))
                    continue;
                const auto* sym = reinterpret_cast<const Elf64_Sym*>(data + sh[i].sh_offset);
                std::size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
                const char* names = reinterpret_cast<const char*>(data + strs.sh_offset);
                for (std::size_t k = 0; k < count; ++k) {
                    // Only function symbols with a non-zero value are kept. This drops undefined
                    // imports and data, as well as names whose offset points past the string
                    // table.
                    if (ELF64_ST_TYPE(sym[k].st_info) != STT_FUNC || sym[k].st_value == 0 ||
                        sym[k].st_name >= strs.sh_size)
                        continue;
                    const char* n = names + sym[k].st_name;
                    // strnlen is bounded by what is left of the string table, so a name without a
                    // terminator ends at the table's end.
                    std::size_t len = strnlen(n, strs.sh_size - sym[k].st_name);
                    syms_.push_back({sym[k].st_value, sym[k].st_size, std::string(n, len)});
                }
            }
        }
        // Sorting lets Describe search by address. When aliases share one address, upper_bound
        // followed by the step back picks the last of them in sorted order.
        std::sort(syms_.begin(), syms_.end(), [](const Sym& a, const Sym& b) { return a.value < b.value; });
    }
};

// One backtrace line. address is the record's text unchanged; module and offset stay empty when no
// mapping contains the address, and function stays empty when no symbol covers it.
struct Frame {
    std::string address, module, offset, function;
};

// Maps each recorded address to a file and file offset through the process map, then to a virtual
// address and a symbol. Each ELF file is parsed at most once per run and cached by path.
std::vector<Frame> Symbolize(const crashrec::Record& rec)
{
    std::vector<Mapping> maps = ReadMaps(rec.Get("pid"));
    std::map<std::string, std::unique_ptr<ElfSymbols>> modules;
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < rec.frames.size(); ++i) {
        Frame f{rec.frames[i], {}, {}, {}};
        // Base 16 accepts the "0x" prefix the handler writes, and unparsable text gives 0. Frame 0
        // is looked up exactly as recorded; later frames are return addresses and are looked up
        // one byte earlier.
        std::uint64_t addr = std::strtoull(rec.frames[i].c_str(), nullptr, 16);
        // A return address points behind the call; the call itself is one byte earlier.
        std::uint64_t lookup = i > 0 && addr ? addr - 1 : addr;
        for (const Mapping& m : maps) {
            if (lookup < m.start || lookup >= m.end)
                continue;
            // For example, lookup 0x7f3a00001234 in a mapping that starts at 0x7f3a00001000 with
            // file offset 0x2000 gives file offset 0x2234.
            std::uint64_t fileOffset = lookup - m.start + m.offset;
            f.module = m.path;
            char off[32];
            std::snprintf(off, sizeof off, "0x%llx", static_cast<unsigned long long>(fileOffset));
            f.offset = off;
            // operator[] inserts a null pointer the first time a path is seen, so each module is
            // loaded once. A module that failed to load is also cached, with empty tables.
            auto& syms = modules[m.path];
            if (!syms)
                syms = std::make_unique<ElfSymbols>(m.path);
            if (auto va = syms->VirtualAddress(fileOffset))
                f.function = syms->Describe(*va);
            // The search stops at the first mapping that contains the address.
            break;
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// A name for a file in the entry: its own base name, never a path.
std::string SafeFileName(const std::string& name, const std::string& fallback)
{
    // filename() drops the directories, so "/var/log/app.log" becomes "app.log". A path ending in
    // '/' gives an empty name, which takes the fallback, as do "." and "..". The backslash test
    // catches names that POSIX filename() would keep whole.
    std::string base = fs::path(name).filename().string();
    if (base.empty() || base == "." || base == ".." || base.find_first_of("/\\") != std::string::npos)
        return fallback;
    return base;
}

// Picks a name that is neither already used in this run nor present in the entry, prefixing a
// counter. For example, "app.log" becomes "2_app.log", then "3_app.log". The chosen name is
// appended to used.
std::string UniqueName(const fs::path& entry, const std::string& name, std::vector<std::string>& used)
{
    std::string candidate = name;
    for (int n = 2; std::find(used.begin(), used.end(), candidate) != used.end() || fs::exists(entry / candidate); ++n)
        candidate = std::to_string(n) + "_" + name;
    used.push_back(candidate);
    return candidate;
}

// Reads the whole source into memory and writes it atomically with mode 0600. On failure, error
// receives a short reason that the caller puts into the report.
bool CopyFile(const std::string& from, const fs::path& to, std::string& error)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream data;
    data << in.rdbuf();
    if (tsl::WriteFileAtomic(to.string(), data.str(), 0600) != 0) {
        error = "cannot write the copy";
        return false;
    }
    return true;
}

// Does nothing unless the record carries an event source. When the record holds texts for the
// event, they are registered as the source's message table before the single event is reported
// with its insertion string.
void WriteEvent(const crashrec::Record& rec)
{
    std::wstring source = NarrowToWide(rec.Get("event.source"));
    if (source.empty())
        return;
    if (!rec.eventTexts.empty()) {
        MessageTable table;
        // The id is parsed as decimal, so a missing or non-numeric value gives 0.
        DWORD id = DWORD(std::strtoul(rec.Get("event.id").c_str(), nullptr, 10));
        for (const auto& [lang, text] : rec.eventTexts)
            table.Add(id, LANGID(lang), NarrowToWide(text));
        RegisterMessageTable(source, std::move(table));
    }
    HEVENTSOURCE h = RegisterEventSource(nullptr, source.c_str());
    if (!h) {
        std::fprintf(stderr, "tslcrashreport: cannot open the event source\n");
        return;
    }
    std::wstring insertion = NarrowToWide(rec.Get("event.insertion"));
    std::vector<std::wstring> strings{insertion};
    ReportEvent(h, WORD(std::strtoul(rec.Get("event.type").c_str(), nullptr, 10)), 0,
                DWORD(std::strtoul(rec.Get("event.id").c_str(), nullptr, 10)), strings);
    DeregisterEventSource(h);
}

// Resolves the crashed program's executable through /proc/<pid>/exe, which works only while that
// process still exists. Any error gives an empty string.
std::string ProgramOf(const std::string& pid)
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + pid + "/exe", ec);
    return ec ? std::string() : exe.string();
}

} // namespace

// Reads the fault record from fd until end of input, then copies the attachments and exports the
// registry keys into the entry. It then writes the complete report.xml over the handler's first
// one and reports the queued event. It returns 0, or 1 when the record is unusable, the entry is
// missing or the report cannot be written.
int RunCrashHelper(int fd)
{
    umask(077); // every file of the report is the user's own
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // Interrupted reads are retried. End of input, once the handler closes its end, or any
        // other error stops reading.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
        // Input stops growing at just over 1 MiB, and whatever was read up to then goes to the
        // parser.
        if (text.size() > (1u << 20))
            break;
    }
    auto parsed = crashrec::ParseRecord(text);
    if (!parsed) {
        std::fprintf(stderr, "tslcrashreport: the fault record is missing or incomplete\n");
        return 1;
    }
    const crashrec::Record& rec = *parsed;
    fs::path entry = rec.Get("entry");
    std::error_code ec;
    // A record naming no existing folder is refused before anything is written.
    if (entry.empty() || !fs::is_directory(entry, ec)) {
        std::fprintf(stderr, "tslcrashreport: the report entry \"%s\" does not exist\n", entry.c_str());
        return 1;
    }

    // report.xml is reserved in advance, so no attachment can take the report's own name.
    std::vector<std::string> used{"report.xml"};
    std::string attachments;
    for (const std::string& file : rec.files) {
        std::string name = UniqueName(entry, SafeFileName(file, "attachment"), used);
        std::string error;
        bool ok = CopyFile(file, entry / name, error);
        // A failed copy is still listed, with copied="no" and the reason, so the report shows
        // which files were missing.
        attachments +=
            "    <file name=\"" + XmlEscape(name) + "\" source=\"" + XmlEscape(file) + "\"" +
            (ok ? std::string(" copied=\"yes\"/>\n") : " copied=\"no\" error=\"" + XmlEscape(error) + "\"/>\n");
    }
    RegExportOptions options;
    // Each exported value is tested against the built-in secret words and against the secret rules
    // the handler wrote into the record.
    options.hide = [&rec](const std::string& keyPath, const std::string& valueName) {
        return IsCrashSecretValue(keyPath, valueName, rec.secrets);
    };
    for (const auto& [attachment, keyText] : rec.regs) {
        std::string name = UniqueName(entry, SafeFileName(attachment, "Registry.txt"), used);
        RegPath path;
        std::string error;
        // rc starts as an error, so a key text that does not parse is reported the same way as a
        // failed export.
        LONG rc = ERROR_INVALID_PARAMETER;
        if (ParseRegPath(keyText, path)) {
            rc = ExportRegFile(path, (entry / name).string(), error, options);
        } else {
            error = "not a registry key: " + keyText;
        }
        if (rc != ERROR_SUCCESS)
            tsl::WriteFileAtomic((entry / name).string(), "; " + error + "\n", 0600);
        attachments += "    <registry name=\"" + XmlEscape(name) + "\" key=\"" + XmlEscape(keyText) + "\"" +
                       (rc == ERROR_SUCCESS ? std::string("/>\n") : " error=\"" + XmlEscape(error) + "\"/>\n");
    }

    // complete="yes" marks the helper's report, as against the handler's first one, which says
    // complete="no".
    std::string report = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report complete=\"yes\">\n";
    report += "  <application name=\"" + XmlEscape(rec.Get("app")) + "\" program=\"" +
              XmlEscape(ProgramOf(rec.Get("pid"))) + "\"/>\n";
    report += "  <error signal=\"" + XmlEscape(rec.Get("signal")) + "\" name=\"" +
              crashrec::SignalName(std::atoi(rec.Get("signal").c_str())) + "\"";
    // code and address appear only when the handler had signal information; on the terminate path
    // they are absent.
    if (!rec.Get("code").empty())
        report += " code=\"" + XmlEscape(rec.Get("code")) + "\" address=\"" + XmlEscape(rec.Get("address")) + "\"";
    report += ">" + XmlEscape(rec.Get("exception")) + "</error>\n";
    report += "  <process id=\"" + XmlEscape(rec.Get("pid")) + "\" thread=\"" + XmlEscape(rec.Get("tid")) + "\"/>\n";
    // The record holds the fault's wall-clock time in seconds since the epoch, and it is written
    // here as UTC.
    std::time_t when = std::time_t(std::strtoll(rec.Get("time").c_str(), nullptr, 10));
    char utc[32];
    crashrec::SafeBuf ub(utc, sizeof utc);
    ub.AddUtc(when);
    report += std::string("  <time utc=\"") + utc + "\"/>\n";
    report += "  <settings activity=\"" + XmlEscape(rec.Get("activity")) + "\" dump=\"" + XmlEscape(rec.Get("dump")) +
              "\" flags=\"" + XmlEscape(rec.Get("flags")) + "\" format=\"" + XmlEscape(rec.Get("format")) +
              "\" support-email=\"" + XmlEscape(rec.Get("email")) + "\" support-url=\"" + XmlEscape(rec.Get("url")) +
              "\"/>\n";
    utsname un{};
    if (uname(&un) == 0)
        report += std::string("  <system name=\"") + XmlEscape(un.sysname) + "\" release=\"" + XmlEscape(un.release) +
                  "\" machine=\"" + XmlEscape(un.machine) + "\" host=\"" + XmlEscape(un.nodename) + "\"/>\n";
    report += "  <backtrace>\n";
    int index = 0;
    // Frames are numbered from 0 in the order the handler recorded them.
    for (const Frame& f : Symbolize(rec)) {
        report += "    <frame index=\"" + std::to_string(index++) + "\" address=\"" + XmlEscape(f.address) + "\"";
        if (!f.module.empty())
            report += " module=\"" + XmlEscape(f.module) + "\" offset=\"" + XmlEscape(f.offset) + "\"";
        if (!f.function.empty())
            report += " function=\"" + XmlEscape(f.function) + "\"";
        report += "/>\n";
    }
    report += "  </backtrace>\n  <attachments>\n" + attachments + "  </attachments>\n</report>\n";
    // The atomic write replaces the handler's first report whole, so a reader sees either the old
    // report or the new one.
    bool ok = tsl::WriteFileAtomic((entry / "report.xml").string(), report, 0600) == 0;

    // The event is reported even when report.xml could not be written, before the error return.
    WriteEvent(rec);
    if (!ok) {
        std::fprintf(stderr, "tslcrashreport: cannot write %s/report.xml\n", entry.c_str());
        return 1;
    }
    return 0;
}

} // namespace tsl
