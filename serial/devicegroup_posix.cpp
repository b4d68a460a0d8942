/*
 * Looks up the file's group id with stat, then turns that id into a name through the group
 * database.
 */
#include "serial/devicegroup.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string deviceGroup(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report; 16384 bytes then serve.
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    group entry {};
    group *found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->gr_name;
}
