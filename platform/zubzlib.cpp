/*
 * Lists, reads, unpacks and packs zip archives with JUCE's ZipFile and its Builder, opening the
 * archive anew in each call and sharing no state. The reading calls first make sure that the path
 * is a regular file. Unpacking checks and collects all entry names in one pass and creates folders
 * and files with system calls in a second, so a refused name stops it before the first write.
 * Packing collects the tree into a builder, writes it to a temporary file and then puts that in
 * place of the target.
 */
#include "platform/zubzlib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace zub::platform {

namespace {

// JUCE's plain constructor from a char pointer expects ASCII, so the path is decoded as UTF-8
// explicitly.
juce::File zubzlib_file(const std::string& path) { return juce::File(juce::String::fromUTF8(path.c_str())); }

// stat follows links, so a link to a regular file passes, while folders, pipes and devices do not.
bool zubzlib_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void zubzlib_add_folder(juce::ZipFile::Builder& builder, const std::string& folder,
                        const std::string& prefix, int depth) {
  if (depth > 64) return;
  juce::File dir = zubzlib_file(folder);
  juce::Array<juce::File> children = dir.findChildFiles(juce::File::findFilesAndDirectories, false);
  // Sorting makes the entry order independent of the order in which the file system lists the
  // folder.
  children.sort();
  for (const juce::File& child : children) {
    const std::string path = child.getFullPathName().toStdString();
    const std::string name = prefix + child.getFileName().toStdString();
    struct stat st;
    // lstat looks at the link itself; following links could lead the walk out of the folder or
    // round in a circle.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      zubzlib_add_folder(builder, path, name + "/", depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      builder.addFile(child, 9, juce::String::fromUTF8(name.c_str()));
    }
  }
}

}  // namespace

bool zip_entry_name_is_safe(const std::string& name) {
  // Long or deep names are refused too: nothing a package holds needs them, and the toolkit
  // walks an entry's folders one call per level.
  if (name.empty() || name.size() > kZipEntryNameMost) return false;
  // Separators are counted, not folder names: 64 of them pass, 65 fail, and "a//b" counts two.
  if (size_t(std::count_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; })) >
      kZipEntryDepthMost)
    return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  // Refuses drive forms such as "C:x"; a colon further on, as in "ab:c", is accepted.
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    // Only a whole component counts: "a/../b" is refused, "a..b" is not. Back-slashes split
    // components here because zip_unpack later turns them into "/".
    if (part == "..") return false;
    start = end + 1;
  }
  for (char c : name)
    if (c == 0) return false;
  return true;
}

bool zip_list(const std::string& archive, std::vector<std::string>* names) {
  names->clear();
  if (!zubzlib_regular_file(archive)) return false;
  juce::ZipFile zip(zubzlib_file(archive));
  const int n = zip.getNumEntries();
  for (int i = 0; i < n; ++i)
    if (const auto* e = zip.getEntry(i)) names->push_back(e->filename.toStdString());
  return true;
}

int zip_read_entry(const std::string& archive, const std::string& entry, size_t most,
                   std::string* data) {
  data->clear();
  if (!zubzlib_regular_file(archive)) return -1;
  juce::ZipFile zip(zubzlib_file(archive));
  const int n = zip.getNumEntries();
  for (int i = 0; i < n; ++i) {
    const auto* e = zip.getEntry(i);
    if (!e || e->filename.toStdString() != entry) continue;
    // The size the archive declares is tested first, so an entry known to be too large is not
    // decompressed at all.
    if (e->uncompressedSize < 0 || size_t(e->uncompressedSize) > most) return -2;
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
    if (!in) return -1;
    char buffer[8192];
    for (;;) {
      const int got = in->read(buffer, sizeof buffer);
      if (got <= 0) break;
      // The bytes that really arrive are counted as well, since the declared size may be wrong.
      // With `most` 10000, 8192 bytes fit, and 1809 more would make 10001 and give -2 with `data`
      // emptied.
      if (data->size() + size_t(got) > most) {
        data->clear();
        return -2;
      }
      data->append(buffer, size_t(got));
    }
    return 0;
  }
  return -1;
}

int zip_unpack(const std::string& archive, const std::string& destination) {
  if (!zubzlib_regular_file(archive)) return -1;
  struct stat st;
  if (::stat(destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  juce::ZipFile zip(zubzlib_file(archive));
  const int n = zip.getNumEntries();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    const auto* e = zip.getEntry(i);
    if (!e || e->isSymbolicLink) return -1;
    std::string name = e->filename.toStdString();
    if (!zip_entry_name_is_safe(name)) return -1;
    std::replace(name.begin(), name.end(), '\\', '/');
    // One name is added per entry or the call ends, so names[i] belongs to entry i in the second
    // pass.
    names.push_back(name);
  }
  // Every entry is written here, under the destination, one folder level at a time: no folder
  // on the way may be a symbolic link, and no file is opened through one.
  for (int i = 0; i < n; ++i) {
    const std::string& name = names[size_t(i)];
    std::string path = destination;
    size_t start = 0;
    for (;;) {
      const size_t slash = name.find('/', start);
      if (slash == std::string::npos) break;
      const std::string part = name.substr(start, slash - start);
      start = slash + 1;
      // "a/./b/c.txt" makes "a" and "a/b" under the destination and leaves "c.txt" as the leaf.
      if (part.empty() || part == ".") continue;
      path += "/" + part;
      // An existing folder is reused; anything else of that name, a link included, fails the call.
      // Entries already written stay in place.
      if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return -1;
      } else if (::mkdir(path.c_str(), 0777) != 0) {
        return -1;
      }
    }
    const std::string leaf = name.substr(start);
    // An entry that ends in "/" has an empty leaf: its folders now exist and there is no file to
    // write.
    if (leaf.empty() || leaf == ".") continue;
    path += "/" + leaf;
    // The stream is made before the file, so an entry that cannot be opened does not empty an
    // existing file.
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
    if (!in) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    char buffer[65536];
    bool ok = true;
    for (;;) {
      const int got = in->read(buffer, sizeof buffer);
      if (got <= 0) break;
      // write may take fewer bytes than asked, so the rest is offered again until the buffer is
      // used up.
      for (int done = 0; done < got;) {
        const ssize_t w = ::write(fd, buffer + done, size_t(got - done));
        if (w <= 0) {
          ok = false;
          break;
        }
        done += int(w);
      }
      if (!ok) break;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    if (!ok) return -1;
  }
  return 0;
}

int zip_pack_folder(const std::string& folder, const std::string& archive) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  std::string top = folder;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  // "/home/ann/Songs/" gives "Songs". Without a "/", rfind answers npos, and adding 1 wraps to 0,
  // which keeps the whole name.
  top = top.substr(top.rfind('/') + 1);
  juce::ZipFile::Builder builder;
  zubzlib_add_folder(builder, folder, top + "/", 0);
  const juce::File out = zubzlib_file(archive);
  // Created after the tree was walked, so the temporary file is not among the entries. Its
  // destructor deletes what is left of it when a later step fails.
  juce::TemporaryFile temp(out);
  {
    std::unique_ptr<juce::FileOutputStream> stream(temp.getFile().createOutputStream());
    if (!stream || stream->failedToOpen()) return -1;
    if (!builder.writeToStream(*stream, nullptr)) return -1;
    stream->flush();
    if (stream->getStatus().failed()) return -1;
  }
  // The stream was closed at the end of the block above, so the file is complete before it
  // replaces the target.
  return temp.overwriteTargetFileWithTemporary() ? 0 : -1;
}

}  // namespace zub::platform
