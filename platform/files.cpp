// Files for the editor, with DOS names mapped back onto this host.
//
// The editor normalises every name to the DOS 8.3 form before it opens a
// file (notes -> "notes.", dir/verylongname.c -> "dir\verylong.c").  DOS
// made such a name and the original the same file; here the layer keeps
// that promise: a name produced from an original stands for the original
// (the latest registration of that DOS name wins).  That name, or any
// other, then gets '\' as '/' and is taken as it is if it exists, else
// without a trailing '.'; else, when a file is opened for reading, any other
// name is looked up in its directory as the entry whose 8.3 form matches it
// regardless of case; else it is a new file, named without the trailing
// '.'.  An original is never case folded (the file the host named is the
// one read and written back), and nothing is created, renamed or removed
// under a folded name: on this host that would be another file.
//
// Text mode ("r", "w") follows DOS, as files from DOS, Unix and the old
// Macintosh really come: on reading CR LF, LF and a CR alone each end a
// line (all read as LF), and bytes 26 end the text only where nothing but
// more of them follows (DOS's end of text, CP/M's padding); one within the
// text is kept.  On writing LF becomes CR LF.  "rb" and "wb" pass bytes.
//
// Test builds only (DALMO_SEAMS; the shipped programs have none of this):
//
// DALMO_FAULT names one step that then fails, one of create, write,
// flush, close, rename, chmod, mktemp (the private directory and the files
// in it), fallocate (the file system cannot reserve room, so writes do it)
// (a comma-separated list is accepted), or interrupt (the reader is
// interrupted once it has read 4096 bytes of a file).  It is read at every
// call.  A failing flush or close has done its work all the same; only its
// result is false.
//
// DALMO_SWAP=point:path plays another user who shares the directory.  At
// that point the name just made ("made": the private directory before it
// is opened, "dir": after, "temp": a file in it) or just looked at before
// a write ("name") is moved aside to
// name.was and replaced by a symbolic link to path; with ":hard" after the
// path, by a hard link to it.  Run as root, a symbolic link is made as user
// nobody, with no more rights than a stranger on the host; a hard link is
// made as root, as a stranger could where protected_hardlinks is off.
//
// DALMO_FILL=path plays a user who takes every block that comes free:
// before each step of a write the file path is appended to until the file
// system has no room left.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz.h"
#include "platform.h"
#include "privdir.h"
#include "reset.h"

struct PFILE {
    FILE *fp;
    int text;
    int writing;
    int ahead;          // a byte read ahead in text mode, -1 the end, NOTHING none
    long subs;          // bytes 26 still to hand out before it
    int failed;         // a write already failed
    long nread;         // bytes read, for the interrupt fault
    int over;           // overwriting a file in place: its old text follows
    char *old;
    size_t oldlen;
};

#ifdef DALMO_SEAMS
static int fault(const char *step)
{
    const char *f = getenv("DALMO_FAULT");
    if (f == nullptr)
        return 0;
    size_t n = strlen(step);
    for (const char *p = f; *p != '\0';) {
        size_t len = strcspn(p, ",");
        if (len == n && strncmp(p, step, n) == 0)
            return 1;
        p += len;
        if (*p == ',')
            p++;
    }
    return 0;
}

static void swap(const char *point, const std::string &name)
{
    const char *s = getenv("DALMO_SWAP");
    const char *colon = s != nullptr ? strchr(s, ':') : nullptr;
    if (colon == nullptr || (size_t)(colon - s) != strlen(point) || strncmp(s, point, strlen(point)) != 0)
        return;
    std::string to = colon + 1, aside = name + ".was";
    int hard = to.size() > 5 && to.compare(to.size() - 5, 5, ":hard") == 0;
    if (hard)
        to.resize(to.size() - 5);
    auto act = [&] {
        rename(name.c_str(), aside.c_str());
        return (hard ? link(to.c_str(), name.c_str()) : symlink(to.c_str(), name.c_str())) == 0;
    };
    if (geteuid() != 0 || hard) {
        act();
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && act();
        _exit(ok ? 0 : 1);
    }
    while (pid > 0 && waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

static void fill(void)
{
    const char *path = getenv("DALMO_FILL");
    if (path == nullptr || *path == '\0')
        return;
    int saved = errno;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct statfs fs;
    if (fd >= 0 && (fstatfs(fd, &fs) != 0 || (unsigned long long)fs.f_blocks * fs.f_bsize > (64ull << 20))) {
        close(fd);                  // only a small file system made for a test
        fd = -1;
    }
    static const char zeros[4096] = {0};
    for (size_t n = sizeof zeros; fd >= 0 && n > 0;) {
        ssize_t w = write(fd, zeros, n);
        if (w <= 0) {
            if (n == 1)
                break;
            n /= 2;                 // what is left of the last block
        }
    }
    if (fd >= 0)
        close(fd);
    errno = saved;
}
#else
static int fault(const char *)
{
    return 0;
}
static void swap(const char *, const std::string &)
{
}
static void fill(void)
{
}
#endif

// ---------------------------------------------------------------- names

struct Dosname {
    std::string dos, orig;
};
static std::vector<Dosname> registered;     // oldest first

void plat_note_dosname(const char *orig, const char *dosname)
{
    if (orig == nullptr || dosname == nullptr)
        return;
    for (size_t i = 0; i < registered.size(); i++)
        if (registered[i].dos == dosname) {
            registered.erase(registered.begin() + (long)i);
            break;
        }
    if (registered.size() >= 64)
        registered.erase(registered.begin());
    registered.push_back({dosname, orig});
}

static int exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

static int plain(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The 8.3 form of one name component.
static std::string short_form(const std::string &name)
{
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot), ext;
    if (dot != std::string::npos)
        ext = name.substr(dot + 1);
    return base.substr(0, 8) + "." + ext.substr(0, 3);
}

static int same_nocase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return 0;
    return 1;
}

// One trailing '.' off the last component: DOS reads "notes." as notes.
static std::string strip_dot(std::string s)
{
    size_t slash = s.rfind('/');
    std::string comp = slash == std::string::npos ? s : s.substr(slash + 1);
    if (comp.size() > 1 && comp.back() == '.' && comp != "..")
        s.pop_back();
    return s;
}

#ifdef DALMO_FUZZ
int plat_fuzz_confined(const char *path)
{
    if (path == nullptr || path[0] == '/')
        return 0;
    for (const char *p = path; (p = strstr(p, "..")) != nullptr; p += 2)
        if ((p == path || p[-1] == '/') && (p[2] == '\0' || p[2] == '/'))
            return 0;
    return 1;
}
#endif

static std::string resolve_name(const char *name, int fold);
static int in_privdir(const std::string &path, std::string *base);

#ifdef DALMO_FUZZ
static int fuzz_res;

void plat_fuzz_restricted(int on)
{
    fuzz_res = on;
}

int plat_fuzz_restricted_on(void)
{
    return fuzz_res;
}

// What a restricted session may open, write, rename or remove: the edited
// file (fz.txt), its backup and temporary files, the filter's files, and
// the tags file, which it reads only to refuse the jump.
static int restricted_may_touch(const std::string &path)
{
    static const char *const allowed[] = {"fz.txt", "fz.bak", "tags"};
    for (const char *a : allowed)
        if (path == a)
            return 1;
    auto temp = [](const std::string &n) {
        static const char *const temps[] = {"vi", "vo", "dalmo"};
        for (const char *t : temps)
            if (n.compare(0, strlen(t), t) == 0 && n.size() == strlen(t) + 6)
                return 1;
        return 0;
    };
    size_t slash = path.find('/');
    if (slash == std::string::npos)
        return temp(path);
    return temp(path.substr(0, slash)) && temp(path.substr(slash + 1));
}
#endif

// Fuzzing stays in its own directory: anything else becomes a name that
// cannot exist.  In restricted mode any other file touched is a fault.
static std::string resolve(const char *name, int fold = 0, int touch = 1)
{
    std::string s = resolve_name(name, fold);
#ifdef DALMO_FUZZ
    if (touch && fuzz_res && !restricted_may_touch(s)) {
        fprintf(stderr, "restricted mode touched \"%s\"\n", s.c_str());
        abort();
    }
    if (!plat_fuzz_confined(s.c_str()))
        return "nonexistent-dir-of-fuzzing/x";
#endif
    (void)touch;
    return s;
}

static std::string resolve_name(const char *name, int fold)
{
    std::string s = name;
    int named = 0;          // exactly the name someone gave: no case folding
    for (size_t i = registered.size(); i-- > 0;)
        if (registered[i].dos == name) {
            s = registered[i].orig;
            named = 1;
            break;
        }

    for (char &c : s)
        if (c == '\\')
            c = '/';
    // The private directory's files are reached through its descriptor,
    // never looked up by a name that may lead elsewhere by now.
    std::string base, made_name = strip_dot(s);
    if (in_privdir(made_name, &base))
        return made_name;
    if (exists(s))
        return s;
    std::string nodot = strip_dot(s);
    if (nodot != s && exists(nodot))
        return nodot;

    size_t slash = s.rfind('/');
    std::string dir = slash == std::string::npos ? "" : s.substr(0, slash + 1);
    std::string comp = slash == std::string::npos ? s : s.substr(slash + 1);
    std::string want = comp;
    if (!want.empty() && want.back() == '.')
        want.pop_back();
    if (fold && !named && !want.empty()) {
        DIR *d = opendir(dir.empty() ? "." : dir.c_str());
        if (d != nullptr) {
            std::string found;
            while (struct dirent *e = readdir(d)) {
                std::string entry = e->d_name;
                if (entry == "." || entry == "..")
                    continue;
                std::string form = short_form(entry);
                if (!form.empty() && form.back() == '.')
                    form.pop_back();
                if (same_nocase(form, want)) {
                    found = entry;
                    break;
                }
            }
            closedir(d);
            if (!found.empty())
                return dir + found;
        }
    }
    return nodot;
}

// ---------------------------------------------------------------- the private directory

// Once made, the directory is reached only through its descriptor: another
// user who can write the directory beside it may rename it and put a link
// of theirs under its name at any moment.
static int privfd = -1;
static std::string privpath;        // the name it was made under, for messages
static dev_t privdev;
static ino_t privino;

struct Made {
    std::string base;
    dev_t dev;
    ino_t ino;
};
static std::vector<Made> made;      // the files plat_privtemp made in it

static int nospace;                 // the last write failed for want of room

static void note_errno(void)
{
    if (errno == ENOSPC || errno == EDQUOT)
        nospace = 1;
}

void plat_nospace_clear(void)
{
    nospace = 0;
}

int plat_nospace(void)
{
    return nospace;
}

// A name in the private directory: the part after it.
static int in_privdir(const std::string &path, std::string *base)
{
    if (privfd < 0 || path.size() <= privpath.size() + 1 || path.compare(0, privpath.size(), privpath) != 0
        || path[privpath.size()] != '/')
        return 0;
    *base = path.substr(privpath.size() + 1);
    return base->find('/') == std::string::npos;
}

// An empty directory of ours that only we may enter.
static int private_dir(int fd, struct stat *st)
{
    if (fstat(fd, st) != 0 || !S_ISDIR(st->st_mode) || st->st_uid != geteuid() || (st->st_mode & 077) != 0)
        return 0;
    int dfd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (d == nullptr) {
        if (dfd >= 0)
            close(dfd);
        return 0;
    }
    int empty = 1;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            empty = 0;
    closedir(d);
    return empty;
}

// The directory just made was renamed by someone else before it could be
// opened, so nothing of it is known but what it must be: a directory of
// ours, closed to others, empty, changed since just before it was made,
// in the directory it was made in (from where it cannot be moved, since
// that would change its "..").  One such goes.
static void remove_lost_dir(const std::string &parent, const struct timespec &since)
{
    int up = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int scan = up >= 0 ? fcntl(up, F_DUPFD_CLOEXEC, 0) : -1;
    DIR *d = scan >= 0 ? fdopendir(scan) : nullptr;
    if (d == nullptr && scan >= 0)
        close(scan);
    while (struct dirent *e = d != nullptr ? readdir(d) : nullptr) {
        struct stat st;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0
            || fstatat(up, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700
            || st.st_ctim.tv_sec < since.tv_sec
            || (st.st_ctim.tv_sec == since.tv_sec && st.st_ctim.tv_nsec < since.tv_nsec))
            continue;
        if (unlinkat(up, e->d_name, AT_REMOVEDIR) == 0)
            break;
    }
    if (d != nullptr)
        closedir(d);
    if (up >= 0)
        close(up);
}

int plat_privdir(const char *beside, char *path, size_t size)
{
    if (privfd >= 0 || path == nullptr || fault("mktemp"))
        return 0;
    std::string at = beside != nullptr && *beside != '\0' ? resolve(beside, 0, 0) : "";
    size_t slash = at.rfind('/');
    std::string tmpl = (slash == std::string::npos ? "" : at.substr(0, slash + 1)) + "dalmoXXXXXX";
#ifdef DALMO_FUZZ
    if (!plat_fuzz_confined(tmpl.c_str()))
        return 0;
    if (fuzz_res && !restricted_may_touch(tmpl)) {
        fprintf(stderr, "restricted mode made \"%s\"\n", tmpl.c_str());
        abort();
    }
#endif
    if (tmpl.size() >= size)
        return 0;
    std::vector<char> buf(tmpl.c_str(), tmpl.c_str() + tmpl.size() + 1);
    // File times come from a coarse clock: a little before now.
    struct timespec since;
    clock_gettime(CLOCK_REALTIME_COARSE, &since);
    since.tv_sec -= 1;
    if (mkdtemp(buf.data()) == nullptr) {
        note_errno();
        return 0;
    }
    swap("made", buf.data());
    // The one look by name: what is found there must be a directory of
    // ours, closed to others and empty, which only the one just made can
    // be (another user may have moved something of theirs under the name).
    int fd = open(buf.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || !private_dir(fd, &st)) {
        if (fd >= 0)
            close(fd);
        remove_lost_dir(slash == std::string::npos ? "" : at.substr(0, slash + 1), since);
        return 0;
    }
    privfd = fd;
    privpath = buf.data();
    privdev = st.st_dev;
    privino = st.st_ino;
    snprintf(path, size, "%s", privpath.c_str());
    swap("dir", privpath);
    return 1;
}

static PFILE *wrap(int fd, int writing, int text);

PFILE *plat_privtemp(const char *prefix, char *name, size_t size)
{
    if (privfd < 0 || prefix == nullptr || name == nullptr || strlen(prefix) > 16 || fault("mktemp")
        || fault("create"))
        return nullptr;
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; tries++) {
        unsigned char r[6];
        if (getrandom(r, sizeof r, 0) != (ssize_t)sizeof r)
            for (unsigned char &b : r)
                b = (unsigned char)rand();
        std::string base = prefix;
        for (unsigned char b : r)
            base += set[b % 62];
        std::string full = privpath + "/" + base;
        if (full.size() >= size)
            return nullptr;
        int fd = openat(privfd, base.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            note_errno();
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) {
                close(fd);
                unlinkat(privfd, base.c_str(), 0);
            }
            return nullptr;
        }
        PFILE *f = wrap(fd, 1, 0);
        if (f == nullptr) {
            unlinkat(privfd, base.c_str(), 0);
            return nullptr;
        }
        made.push_back({base, st.st_dev, st.st_ino});
        snprintf(name, size, "%s", full.c_str());
        swap("temp", full);
        fill();
        return f;
    }
    return nullptr;
}

// A file made here, still under its name: never a link or anything put in
// its place.
static int still_made(const std::string &base)
{
    struct stat st;
    if (fstatat(privfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    for (const Made &m : made)
        if (m.base == base)
            return m.dev == st.st_dev && m.ino == st.st_ino;
    return 0;
}

// A file plat_privtemp made, opened anew through the directory: the
// descriptor a command is given instead of a name.
int privdir_open(const char *name, int writing)
{
    std::string base;
    if (name == nullptr || !in_privdir(name, &base))
        return -1;
    for (const Made &m : made) {
        if (m.base != base)
            continue;
        int fd = openat(privfd, base.c_str(), (writing ? O_WRONLY | O_TRUNC : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == m.dev && st.st_ino == m.ino)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return -1;
}

// The directory itself goes from where it is now: under its own name, or
// under the one another user renamed it to (they cannot take it out of the
// directory it was made in: that would change its "..", which is ours).
static void remove_privdir_itself(void)
{
    struct stat st;
    if (lstat(privpath.c_str(), &st) == 0 && st.st_dev == privdev && st.st_ino == privino)
        rmdir(privpath.c_str());
    if (fstat(privfd, &st) == 0 && st.st_nlink == 0)
        return;                     // gone
    int up = openat(privfd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int scan = up >= 0 ? fcntl(up, F_DUPFD_CLOEXEC, 0) : -1;
    DIR *d = scan >= 0 ? fdopendir(scan) : nullptr;
    if (d == nullptr && scan >= 0)
        close(scan);
    while (d != nullptr) {
        struct dirent *e = readdir(d);
        if (e == nullptr)
            break;
        if (e->d_ino != privino || strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (fstatat(up, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == privdev && st.st_ino == privino) {
            unlinkat(up, e->d_name, AT_REMOVEDIR);
            break;
        }
    }
    if (d != nullptr)
        closedir(d);
    if (up >= 0)
        close(up);
}

void plat_privdir_remove(void)
{
    if (privfd < 0)
        return;
    int dfd = openat(privfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (d != nullptr) {
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
        for (const std::string &n : names)
            if (unlinkat(privfd, n.c_str(), 0) != 0)
                unlinkat(privfd, n.c_str(), AT_REMOVEDIR);
    } else if (dfd >= 0) {
        close(dfd);
    }
    remove_privdir_itself();
    close(privfd);
    privfd = -1;
    privpath.clear();
    made.clear();
}

// ---------------------------------------------------------------- streams

static constexpr int NOTHING = -2;

static PFILE *wrap(int fd, int writing, int text)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, writing ? "wb" : "rb");
    if (fp == nullptr) {
        close(fd);
        return nullptr;
    }
    PFILE *f = (PFILE *)calloc(1, sizeof(PFILE));
    if (f == nullptr) {
        fclose(fp);
        return nullptr;
    }
    f->fp = fp;
    f->text = text;
    f->writing = writing;
    f->ahead = NOTHING;
    return f;
}

// Only plain files: a directory, a device or a pipe is no text to edit,
// and opening a pipe, or reading a device without end, would hang.  A
// file is never written through a link.
PFILE *plat_fopen(const char *name, const char *mode)
{
    if (name == nullptr || mode == nullptr)
        return nullptr;
    int writing = mode[0] == 'w';
    int text = strchr(mode, 'b') == nullptr;
    if (mode[0] != 'r' && !writing)
        return nullptr;
    if (writing && fault("create")) {
        errno = EACCES;
        return nullptr;
    }
    std::string path = resolve(name, !writing), base;
    int priv = in_privdir(path, &base);
    int flags = writing ? O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW : O_RDONLY;
    if (priv)
        flags |= O_NOFOLLOW;
    flags |= O_NONBLOCK | O_CLOEXEC;
    if (writing) {
        struct stat st;
        if ((priv ? fstatat(privfd, base.c_str(), &st, 0) : stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode))
            return nullptr;
    }
    int fd = priv ? openat(privfd, base.c_str(), flags, 0666) : open(path.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    return wrap(fd, writing, text);
}

PFILE *plat_fcreate(const char *name, unsigned mode)
{
    if (name == nullptr || fault("create"))
        return nullptr;
    fill();
    std::string path = resolve(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  (mode_t)(mode & 0777));
    if (fd < 0) {
        note_errno();
        return nullptr;
    }
    return wrap(fd, 1, 0);
}

// Read where a stranger may have put something in the file's place: never
// through a link, and only a plain file of ours that has no other name.
PFILE *plat_fopen_own(const char *name, int *why)
{
    int dummy;
    int *w = why != nullptr ? why : &dummy;
    *w = PO_NONE;
    if (name == nullptr)
        return nullptr;
    std::string path = resolve(name, 1);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            *w = PO_REFUSED;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) {
        close(fd);
        *w = PO_REFUSED;
        return nullptr;
    }
    PFILE *f = wrap(fd, 0, 1);
    if (f != nullptr)
        *w = PO_OPEN;
    return f;
}

int plat_fileid(PFILE *f, PFileId *id)
{
    struct stat st;
    if (f == nullptr || id == nullptr || fstat(fileno(f->fp), &st) != 0)
        return 0;
    id->dev = (unsigned long long)st.st_dev;
    id->ino = (unsigned long long)st.st_ino;
    return 1;
}

// Room for size bytes from the start of the file, taken before any of its
// text is touched.  Where the file system cannot reserve, the bytes past
// the old end are written first (the old text is not touched by that) and
// cut off again when they cannot all be had.
static int reserve(int fd, size_t oldlen, size_t size)
{
    if (size == 0)
        return 1;
    if (!fault("fallocate")) {
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)size) == 0)
            return 1;
        if (errno != EOPNOTSUPP && errno != ENOSYS) {
            note_errno();
            if (ftruncate(fd, (off_t)oldlen) != 0) {
                // the old text is whole all the same
            }
            return 0;
        }
    }
    static const char zeros[4096] = {0};
    for (size_t at = oldlen; at < size;) {
        size_t n = size - at < sizeof zeros ? size - at : sizeof zeros;
        ssize_t w = pwrite(fd, zeros, n, (off_t)at);
        if (w <= 0) {
            if (w < 0)
                note_errno();
            if (ftruncate(fd, (off_t)oldlen) != 0) {
                // as above
            }
            return 0;
        }
        at += (size_t)w;
    }
    return 1;
}

PFILE *plat_foverwrite(const char *name, size_t size, int strict, const PFileId *was, int *why)
{
    int dummy;
    int *w = why != nullptr ? why : &dummy;
    *w = PW_FAILED;
    if (name == nullptr || fault("create"))
        return nullptr;
    std::string path = resolve(name);
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    if (strict && (st.st_nlink != 1 || was == nullptr || was->dev != (unsigned long long)st.st_dev
                   || was->ino != (unsigned long long)st.st_ino)) {
        close(fd);
        *w = PW_REFUSED;
        return nullptr;
    }
    // The old text, through the same descriptor, to put back on failure.
    size_t cap = st.st_size > 0 ? (size_t)st.st_size : 1, n = 0;
    char *old = (char *)malloc(cap);
    while (old != nullptr) {
        if (n == cap) {
            char *bigger = cap <= SIZE_MAX / 2 ? (char *)realloc(old, cap * 2) : nullptr;
            if (bigger == nullptr) {
                free(old);
                old = nullptr;
                break;
            }
            old = bigger;
            cap *= 2;
        }
        ssize_t r = pread(fd, old + n, cap - n, (off_t)n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            free(old);
            old = nullptr;
        } else if (r == 0) {
            break;
        } else {
            n += (size_t)r;
        }
    }
    if (old == nullptr) {
        close(fd);
        return nullptr;
    }
    fill();
    if (!reserve(fd, n, size)) {
        free(old);
        close(fd);
        *w = nospace ? PW_FULL : PW_FAILED;
        return nullptr;
    }
    fill();
    PFILE *f = wrap(fd, 1, 0);
    if (f == nullptr) {
        free(old);
        return nullptr;
    }
    f->over = 1;
    f->old = old;
    f->oldlen = n;
    *w = PW_OPEN;
    return f;
}

// The old text back in place, and the file closed.  Writing over blocks it
// already has takes no room.  What the stream still holds goes out first,
// so that none of it can come after.
static int put_back(PFILE *f)
{
    int fd = fcntl(fileno(f->fp), F_DUPFD_CLOEXEC, 0);
    fclose(f->fp);
    if (fd < 0)
        return 0;
    int ok = 1;
    for (size_t at = 0; ok && at < f->oldlen;) {
        ssize_t w = pwrite(fd, f->old + at, f->oldlen - at, (off_t)at);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        at += ok ? (size_t)w : 0;
    }
    if (ftruncate(fd, (off_t)f->oldlen) != 0)
        ok = 0;
    close(fd);
    return ok;
}

unsigned plat_newmode(unsigned mode)
{
    mode_t mask = umask(077);
    umask(mask);
    return mode & ~(unsigned)mask & 07777;
}

int plat_fchmod(PFILE *f, unsigned mode)
{
    if (f == nullptr || fault("chmod"))
        return 0;
    return fchmod(fileno(f->fp), (mode_t)(mode & 07777)) == 0;
}

static int nextbyte(PFILE *f)
{
    if (f->ahead != NOTHING) {
        int c = f->ahead;
        f->ahead = NOTHING;
        return c;
    }
    int c = getc(f->fp);
    return c == EOF ? -1 : c;
}

int plat_fgetc(PFILE *f)
{
    if (f == nullptr || f->writing)
        return -1;
    if (f->subs > 0) {
        f->subs--;
        return 26;
    }
    if (++f->nread == 4096 && fault("interrupt"))
        raise(SIGINT);
    int c = nextbyte(f);
    if (!f->text || c == -1)
        return c;
    if (c == '\r') {
        int n = nextbyte(f);
        if (n != '\n')
            f->ahead = n;
        return '\n';
    }
    if (c == 26) {
        long run = 1;
        int n;
        while ((n = nextbyte(f)) == 26)
            run++;
        if (n == -1)
            return -1;
        f->ahead = n;
        f->subs = run - 1;
    }
    return c;
}

char *plat_fgets(char *buf, int n, PFILE *f)
{
    if (buf == nullptr || n < 1)
        return nullptr;
    int i = 0, c = 0;
    while (i < n - 1 && (c = plat_fgetc(f)) != -1) {
        buf[i++] = (char)c;
        if (c == '\n')
            break;
    }
    buf[i] = '\0';
    return i == 0 ? nullptr : buf;
}

int plat_fwrite(PFILE *f, const char *buf, size_t n)
{
    if (f == nullptr || !f->writing || f->failed)
        return 0;
    if (fault("write")) {
        f->failed = 1;
        return 0;
    }
    fill();
    errno = 0;
    if (!f->text) {
        if (fwrite(buf, 1, n, f->fp) != n)
            f->failed = 1;
    } else {
        for (size_t i = 0; i < n && !f->failed; i++) {
            if (buf[i] == '\n' && putc('\r', f->fp) == EOF)
                f->failed = 1;
            else if (putc((unsigned char)buf[i], f->fp) == EOF)
                f->failed = 1;
        }
    }
    if (f->failed)
        note_errno();
    return !f->failed;
}

// A file overwritten in place ends where its new text ends; one that did
// not take the whole of it gets its old text back.
int plat_fclose(PFILE *f)
{
    if (f == nullptr)
        return 0;
    int ok = !f->failed;
    if (f->writing) {
        fill();
        errno = 0;
        if (fflush(f->fp) != 0 || ferror(f->fp)) {
            note_errno();
            ok = 0;
        }
        if (fault("flush"))
            ok = 0;
        if (f->over) {
            off_t end = ok ? ftello(f->fp) : -1;
            if (ok && (end < 0 || ftruncate(fileno(f->fp), end) != 0))
                ok = 0;
            if (ok && fault("close"))
                ok = 0;
            if (ok) {
                if (fclose(f->fp) != 0)
                    ok = 0;     // all of it was written and cut to size: nothing to undo
            } else {
                put_back(f);
            }
        } else {
            if (fclose(f->fp) != 0) {
                note_errno();
                ok = 0;
            }
            if (fault("close"))
                ok = 0;
        }
    } else {
        fclose(f->fp);
    }
    free(f->old);
    free(f);
    return ok;
}

// A write given up: a file overwritten in place gets its old text back.
void plat_fabandon(PFILE *f)
{
    if (f == nullptr)
        return;
    if (f->over)
        put_back(f);
    else
        fclose(f->fp);
    free(f->old);
    free(f);
}

// ---------------------------------------------------------------- whole files

int plat_stat(const char *name, unsigned *mode)
{
    struct stat st;
    if (name == nullptr || stat(resolve(name, 0, 0).c_str(), &st) != 0)
        return 0;
    if (mode != nullptr)
        *mode = (unsigned)(st.st_mode & 07777);
    return 1;
}

// DOS renames only onto a free name; devices and directories stay put.
int plat_rename(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr || fault("rename"))
        return 0;
    std::string a = resolve(from), b = resolve(to);
    if (exists(b) || !plain(a))
        return 0;
    return rename(a.c_str(), b.c_str()) == 0;
}

// From the private directory only what was made there, still itself, is
// put in place: a link put under its name would otherwise become the file.
// What is replaced is a plain file or a link (the link itself, never what
// it leads to); a directory or a device stays.
int plat_replace(const char *from, const char *to)
{
    if (from == nullptr || to == nullptr || fault("rename"))
        return 0;
    std::string a = resolve(from), b = resolve(to), base;
    struct stat st;
    if (lstat(b.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return 0;
    if (in_privdir(a, &base))
        return still_made(base) && renameat(privfd, base.c_str(), AT_FDCWD, b.c_str()) == 0;
    if (!plain(a))
        return 0;
    return rename(a.c_str(), b.c_str()) == 0;
}

int plat_remove(const char *name)
{
    if (name == nullptr)
        return 0;
    std::string path = resolve(name), base;
    if (in_privdir(path, &base))
        return unlinkat(privfd, base.c_str(), 0) == 0;
    return unlink(path.c_str()) == 0;
}

int plat_filekind(const char *name, unsigned *mode, char *real, size_t size)
{
    if (name == nullptr)
        return PK_OTHER;
    std::string path = resolve(name);
    struct stat st;
    int kind = PK_OTHER;
    if (lstat(path.c_str(), &st) != 0) {
        kind = errno == ENOENT ? PK_NONE : PK_OTHER;
    } else if (S_ISREG(st.st_mode)) {
        kind = PK_PLAIN;
    } else if (S_ISLNK(st.st_mode)) {
        kind = PK_BADLINK;
        struct stat to;
        char *r = nullptr;
        if (stat(path.c_str(), &to) == 0 && S_ISREG(to.st_mode) && (r = realpath(path.c_str(), nullptr)) != nullptr
            && real != nullptr && strlen(r) < size) {
            kind = PK_LINK;
            st = to;
            strcpy(real, r);
        }
        free(r);
    }
    if (mode != nullptr)
        *mode = kind == PK_PLAIN || kind == PK_LINK ? (unsigned)(st.st_mode & 07777) : 0;
    swap("name", path);
    return kind;
}

// ---------------------------------------------------------------- reset

void files_reset(void)
{
    plat_privdir_remove();
    registered.clear();
    made.clear();
    nospace = 0;
}
