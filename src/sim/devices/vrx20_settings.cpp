/*
 * Keeps one normalised text per setting path in a single sorted map. Construction and reset walk
 * the keyword tree through fill, which writes the factory texts; apply checks a command's argument
 * against the leaf node's value type and replaces the text under the path that key gives. The
 * readers convert from that text on each call, so no second copy has to be kept in step. The
 * channel count limits both which numbered paths exist and which CHn choices are accepted.
 */
#include "sim/devices/vrx20_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vrx::sim::vrx20 {
namespace {

// Factory values that differ between the instances of one keyword.
struct FactoryOverride {
    const char* path;
    const char* value;
};
// The row with a null path ends the loop in factory_of, so new rows go above it.
constexpr FactoryOverride factory_overrides[] = {
    {"SELECT:CH1", "1"},
    {nullptr, nullptr},
};

// The path compared carries the instance number, so one instance can differ from the others of its
// node. The table wins over the node's own factory text.
const char* factory_of(const std::string& path, const Node* n)
{
    for (const FactoryOverride* o = factory_overrides; o->path; ++o) {
        if (path == o->path)
            return o->value;
    }
    return n->factory ? n->factory : "";
}

// text returns a reference, so an unknown path needs an empty string that outlives the call.
const std::string& empty_text()
{
    static const std::string e;
    return e;
}

// "CH3" beyond the model's channels is not a value it can take.
bool channel_choice_ok(const std::string& choice, int channels)
{
    if (choice.size() == 3 && choice[0] == 'C' && choice[1] == 'H' && choice[2] >= '1' && choice[2] <= '9')
        return choice[2] - '0' <= channels;
    return true;
}

}  // namespace

std::string format_nr3(double v)
{
    // This also catches -0.0, which compares equal to 0.0 and would otherwise print with a minus
    // sign.
    if (v == 0.0)
        return "0.0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9E", v);
    // "1.000000000E-02" -> "1.0E-2"
    std::string s(buf);
    const std::size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    // Strips trailing zeros but leaves one digit after the point: 1.250000000 becomes 1.25, and
    // 5.000000000 becomes 5.0.
    while (mant.size() > 1 && mant.back() == '0' && mant[mant.size() - 2] != '.')
        mant.pop_back();
    // Going through an int drops the plus sign and the leading zero: "+06" gives 6, so 2.5e6 reads
    // "2.5E6".
    const int exp = std::atoi(s.c_str() + e + 1);
    return mant + "E" + std::to_string(exp);
}

Settings::Settings(int channels) : channels_(channels) { reset(false); }

void Settings::fill(const Node* list, const std::string& prefix, bool keep)
{
    for (const Node* n = list; n && n->name; ++n) {
        int count = 1;
        // Without a suffix the node gives one path with no number. Per-channel nodes stop at the
        // model's channels, so paths of absent channels never get an entry here.
        if (n->suffix_max)
            count = (n->flags & N_CHAN) ? std::min<int>(n->suffix_max, channels_) : n->suffix_max;
        for (int s = 1; s <= count; ++s) {
            std::string path = prefix + n->name;
            if (n->suffix_max)
                path += std::to_string(s);
            // An alias node gets no entry of its own, because key sends its reads and writes to
            // the target path.
            if (n->factory && !n->alias) {
                if (!(keep && (n->flags & N_KEEP) && values_.count(path)))
                    values_[path] = factory_of(path, n);
            }
            if (n->children)
                fill(n->children, path + ":", keep);
        }
    }
}

void Settings::reset(bool keep)
{
    // With keep the map is not cleared, since fill must find the old N_KEEP values in it. Entries
    // that set_text made for paths without a factory value survive too.
    if (!keep)
        values_.clear();
    fill(root_nodes(), "", keep);
}

const std::string& Settings::text(const std::string& path) const
{
    const auto it = values_.find(path);
    return it == values_.end() ? empty_text() : it->second;
}

double Settings::number(const std::string& path) const
{
    double v = 0;
    return parse_number(text(path), &v) ? v : 0.0;
}

int Settings::channel_of(const std::string& path) const
{
    const std::string& v = text(path);
    if (v.size() == 3 && v[0] == 'C' && v[1] == 'H' && v[2] >= '1' && v[2] <= '9')
        return v[2] - '0';
    return 0;
}

std::string Settings::key(const Header& header)
{
    const Node* leaf = header.leaf();
    return leaf && leaf->alias ? std::string(leaf->alias) : header.path();
}

// The header must have a leaf node. The map is written only after all checks have passed, so a
// refused command leaves the old value standing.
int Settings::apply(const Header& header, std::string_view args, ParseError* error)
{
    const Node* n = header.leaf();
    std::vector<Arg> a;
    if (!split_args(args, &a)) {
        error->code = 102;
        error->detail = "unterminated string";
        return -1;
    }
    if (a.empty()) {
        error->code = 109;
        error->detail = header.path();
        return -1;
    }
    if (a.size() > 1 && n->value != Value::text) {
        error->code = 108;
        error->detail = header.path();
        return -1;
    }
    std::string v;
    switch (n->value) {
    case Value::number:
    case Value::integer: {
        double d = 0;
        if (!parse_number(a[0].text, &d)) {
            error->code = 224;
            error->detail = header.path() + " " + a[0].text.substr(0, 20);
            return -1;
        }
        // Rounding comes before the range check, so 0.6 for an integer with a low limit of 1 is
        // taken as 1.
        if (n->value == Value::integer)
            d = std::round(d);
        if (d < n->low || d > n->high) {
            error->code = 222;
            error->detail = header.path() + " " + a[0].text.substr(0, 20);
            return -1;
        }
        v = n->value == Value::integer ? std::to_string(static_cast<long>(d)) : format_nr3(d);
        break;
    }
    case Value::choice: {
        const int i = match_choice(a[0].text, n->choices);
        const std::string c = i < 0 ? std::string() : choice_text(n->choices, i);
        if (i < 0 || !channel_choice_ok(c, channels_)) {
            error->code = 224;
            error->detail = header.path() + " " + a[0].text.substr(0, 20);
            return -1;
        }
        v = c;
        break;
    }
    case Value::boolean: {
        bool on = false;
        if (!parse_bool(a[0].text, &on)) {
            error->code = 224;
            error->detail = header.path() + " " + a[0].text.substr(0, 20);
            return -1;
        }
        v = on ? "1" : "0";
        break;
    }
    case Value::text:
        // Kept as sent, quotes and further arguments included, but cut to 200 characters.
        v = std::string(args.substr(0, 200));
        break;
    case Value::none:
        error->code = 108;
        error->detail = header.path();
        return -1;
    }
    values_[key(header)] = v;
    return 0;
}

const std::string& Settings::value(const Header& header) const { return text(key(header)); }

std::string Settings::list(const Header& branch, bool headers) const
{
    // The colon keeps CH1 from matching CH10. As the map is sorted, the branch's entries are
    // contiguous and the first path without the prefix ends the list.
    const std::string prefix = branch.path() + ":";
    std::string out;
    for (auto it = values_.lower_bound(prefix); it != values_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        if (!out.empty())
            out += ';';
        if (headers)
            out += ":" + it->first + " ";
        out += it->second;
    }
    return out;
}

// Paths the map does not hold now are skipped, so a saved set cannot add settings. The values are
// not checked again.
void Settings::restore(const std::map<std::string, std::string>& saved)
{
    for (const auto& [path, v] : saved) {
        auto it = values_.find(path);
        if (it != values_.end())
            it->second = v;
    }
}

}  // namespace vrx::sim::vrx20
