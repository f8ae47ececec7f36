// The FreeBSD stand-in (tools/freebsd-stand-in), against which CI compiles
// every source for FreeBSD, held against an independent account of
// FreeBSD's interface: the Rust libc crate's declarations for FreeBSD on
// x86_64, as Debian's librust-libc-dev installs them, read here as data.
// Every number, type and record that both declare must agree: the width
// and sign of a type, the size of a record and where each of its fields
// lies. A difference fails, unless it is one of the few listed below with
// the source that settles it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

__extension__ typedef __int128 Number;  // room for every unsigned 64-bit value and its negation

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Each piece of `text` that starts with `start` and runs to the next
// `end` (after `start`), without either.
std::vector<std::string> Pieces(const std::string& text, const std::string& start, char end) {
  std::vector<std::string> pieces;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    if (at > 0 && (isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
    const size_t from = at + start.size();
    const size_t to = text.find(end, from);
    if (to == std::string::npos) break;
    pieces.push_back(text.substr(from, to - from));
  }
  return pieces;
}

// "NAME <separator> rest" split at the first `separator`.
std::pair<std::string, std::string> Split(const std::string& piece, char separator) {
  const size_t at = piece.find(separator);
  if (at == std::string::npos) return {Trim(piece), ""};
  return {Trim(piece.substr(0, at)), Trim(piece.substr(at + 1))};
}

std::string Shown(Number value) {
  if (value < 0) return "-" + Shown(-value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Integer expressions of either language: literals (C's octal and
// suffixes, Rust's 0o, 0b and underscores), names of other constants,
// unary - ~ !, * / % + - << >> & ^ |, parentheses, and Rust's `as T`
// (the value is taken as the mathematical integer). Nothing: not a number.
class Expression {
 public:
  Expression(const std::string& text, const std::map<std::string, std::string>& constants, int depth)
      : text_(text), constants_(constants), depth_(depth) {}

  std::optional<Number> Value() {
    std::optional<Number> value = Or();
    Skip();
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }

  bool Take(const std::string& token) {
    Skip();
    if (text_.compare(at_, token.size(), token) != 0) return false;
    if (token == "<" || token == ">" || token == "|" || token == "&") {
      const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
      if (next == token[0]) return false;
    }
    at_ += token.size();
    return true;
  }

  using Step = std::optional<Number> (Expression::*)();

  std::optional<Number> Binary(Step next, const std::vector<std::string>& operators) {
    std::optional<Number> left = (this->*next)();
    for (;;) {
      if (!left) return std::nullopt;
      std::string found;
      for (const std::string& op : operators) {
        if (Take(op)) {
          found = op;
          break;
        }
      }
      if (found.empty()) return left;
      const std::optional<Number> right = (this->*next)();
      if (!right) return std::nullopt;
      if (found == "|") left = *left | *right;
      if (found == "^") left = *left ^ *right;
      if (found == "&") left = *left & *right;
      if (found == "<<") left = *left << static_cast<int>(*right);
      if (found == ">>") left = *left >> static_cast<int>(*right);
      if (found == "+") left = *left + *right;
      if (found == "-") left = *left - *right;
      if (found == "*") left = *left * *right;
      if ((found == "/" || found == "%") && *right == 0) return std::nullopt;
      if (found == "/") left = *left / *right;
      if (found == "%") left = *left % *right;
    }
  }

  std::optional<Number> Or() { return Binary(&Expression::Xor, {"|"}); }
  std::optional<Number> Xor() { return Binary(&Expression::And, {"^"}); }
  std::optional<Number> And() { return Binary(&Expression::Shift, {"&"}); }
  std::optional<Number> Shift() { return Binary(&Expression::Sum, {"<<", ">>"}); }
  std::optional<Number> Sum() { return Binary(&Expression::Product, {"+", "-"}); }
  std::optional<Number> Product() { return Binary(&Expression::Unary, {"*", "/", "%"}); }

  std::optional<Number> Unary() {
    if (Take("-")) {
      const std::optional<Number> value = Unary();
      return value ? std::optional<Number>(-*value) : std::nullopt;
    }
    if (Take("~") || Take("!")) {
      const std::optional<Number> value = Unary();
      return value ? std::optional<Number>(~*value) : std::nullopt;
    }
    std::optional<Number> value = Primary();
    while (value && Take("as ")) {
      Skip();
      while (at_ < text_.size() &&
             (isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' || text_[at_] == ':')) {
        ++at_;
      }
    }
    return value;
  }

  std::optional<Number> Primary() {
    Skip();
    if (Take("(")) {
      const std::optional<Number> value = Or();
      return Take(")") ? value : std::nullopt;
    }
    if (at_ >= text_.size()) return std::nullopt;
    if (isdigit(static_cast<unsigned char>(text_[at_]))) return Literal();
    while (Take("::")) {
    }
    const size_t start = at_;
    while (at_ < text_.size() && (isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
      ++at_;
    const std::string name = text_.substr(start, at_ - start);
    const auto found = constants_.find(name);
    if (name.empty() || found == constants_.end() || depth_ > 8) return std::nullopt;
    return Expression(found->second, constants_, depth_ + 1).Value();
  }

  std::optional<Number> Literal() {
    int base = 10;
    if (text_.compare(at_, 2, "0x") == 0 || text_.compare(at_, 2, "0X") == 0) {
      base = 16;
      at_ += 2;
    } else if (text_.compare(at_, 2, "0o") == 0) {
      base = 8;
      at_ += 2;
    } else if (text_.compare(at_, 2, "0b") == 0) {
      base = 2;
      at_ += 2;
    } else if (text_[at_] == '0') {
      base = 8;
    }
    Number value = 0;
    for (; at_ < text_.size(); ++at_) {
      const char c = static_cast<char>(tolower(static_cast<unsigned char>(text_[at_])));
      const int digit =
          isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99);
      if (c == '_') continue;
      if (digit >= base) break;
      value = value * base + digit;
    }
    // Suffixes: C's u and l, Rust's i32, u64, usize and the like.
    while (at_ < text_.size() && (isalnum(static_cast<unsigned char>(text_[at_])))) ++at_;
    return value;
  }

  const std::string& text_;
  const std::map<std::string, std::string>& constants_;
  int depth_;
  size_t at_ = 0;
};

using Bytes = std::pair<size_t, size_t>;  // an offset and a size

// A type's size and sign, or a record's size, alignment and scalar parts
// (an array of scalars as one part, a union as one part of its size), with
// where its unions lie.
struct Layout {
  size_t size = 0;
  size_t align = 1;
  bool isSigned = false;
  bool isRecord = false;
  std::vector<Bytes> parts;
  std::vector<Bytes> unions;
};

Layout Scalar(size_t size, bool isSigned) {
  Layout layout;
  layout.size = size;
  layout.align = size;
  layout.isSigned = isSigned;
  return layout;
}

std::string Described(const Layout& layout) {
  std::string text = (layout.isRecord ? "record of " : (layout.isSigned ? "signed " : "unsigned ")) +
                     std::to_string(layout.size) + " bytes";
  if (layout.isRecord) {
    text += ":";
    for (const auto& [offset, size] : layout.parts)
      text += " " + std::to_string(offset) + "+" + std::to_string(size);
  }
  return text;
}

struct Field {
  std::string type;            // the type as written; empty for a record written in place
  std::string count;           // an array's element count, as written; empty when not an array
  std::vector<Field> members;  // the fields of a record written in place ("union { ... } name;")
  bool isUnion = false;        // that record is a union
};

Field OfType(const std::string& type, const std::string& count) { return {type, count, {}, false}; }

// What one side declares: constants as written, type names with what they
// stand for, and records as fields in order.
struct Declarations {
  std::map<std::string, std::string> constants;
  std::map<std::string, std::set<std::string>> types;
  std::map<std::string, std::vector<Field>> records;
  std::set<std::string> unions;          // the records of `records` that are unions
  std::set<std::string> namedOtherwise;  // "struct tag" of a record known by its typedef name
  std::set<std::string> conflicting;     // declared twice, differently
};

size_t AlignedUp(size_t offset, size_t align) { return (offset + align - 1) / align * align; }

// The layout of the record of `fields` by `layoutOf`, the C way: each field
// at the next multiple of its alignment, the size a multiple of the largest;
// a union's fields all at its start, its size its largest field's, rounded
// up to its alignment, and the union one part.
template <typename LayoutOf>
std::optional<Layout> RecordLayout(const std::vector<Field>& fields,
                                   const std::map<std::string, std::string>& constants, LayoutOf layoutOf,
                                   bool isUnion = false) {
  Layout record;
  record.isRecord = true;
  for (const Field& field : fields) {
    const std::optional<Layout> member =
        field.members.empty() ? layoutOf(field.type)
                              : RecordLayout(field.members, constants, layoutOf, field.isUnion);
    if (!member) return std::nullopt;
    size_t count = 1;
    if (!field.count.empty()) {
      const std::optional<Number> value = Expression(field.count, constants, 0).Value();
      if (!value) return std::nullopt;
      count = static_cast<size_t>(*value);
    }
    const size_t offset = isUnion ? 0 : AlignedUp(record.size, member->align);
    if (!field.count.empty() && !member->isRecord) {
      record.parts.emplace_back(offset, member->size * count);
    } else {
      for (size_t i = 0; i < count; ++i) {
        const size_t base = offset + i * member->size;
        if (member->isRecord) {
          for (const auto& [at, size] : member->parts) record.parts.emplace_back(base + at, size);
          for (const auto& [at, size] : member->unions) record.unions.emplace_back(base + at, size);
        } else {
          record.parts.emplace_back(base, member->size);
        }
      }
    }
    record.size = std::max(record.size, offset + member->size * count);
    record.align = std::max(record.align, member->align);
  }
  record.size = AlignedUp(record.size, record.align);
  if (isUnion) {
    record.parts = {{0, record.size}};
    record.unions = {{0, record.size}};
  }
  return record;
}

// The crate declares the bytes of some of FreeBSD's unions as a field or
// two and padding (siginfo_t's reason, sigevent's notification), the way
// Rust without unions has to: its parts within the bytes of a union of the
// stand-in's count as that union, as long as the first starts where the
// union starts and none runs past its end. Anything else stays as it is,
// and differs.
Layout WithUnions(Layout layout, const std::vector<Bytes>& unions) {
  for (const auto& [start, size] : unions) {
    std::vector<Bytes> parts;
    bool startsThere = false, fits = true, placed = false;
    for (const Bytes& part : layout.parts) {
      if (part.first < start || part.first >= start + size) {
        parts.push_back(part);
        continue;
      }
      startsThere = startsThere || part.first == start;
      fits = fits && part.first + part.second <= start + size;
      if (!placed) parts.emplace_back(start, size);
      placed = true;
    }
    if (startsThere && fits) layout.parts = parts;
  }
  return layout;
}

// ---- The stand-in: C headers in the project's own plain form.

std::string WithoutComments(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      out += '\n';
    } else if (text.compare(i, 2, "\\\n") == 0) {
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The '}' that closes the '{' at `open`, or npos.
size_t Closing(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t at = open; at < text.size(); ++at) {
    depth += text[at] == '{' ? 1 : (text[at] == '}' ? -1 : 0);
    if (depth == 0) return at;
  }
  return std::string::npos;
}

// A field list of C: "type name;", "type name[count];", function pointers
// "ret (*name)(args);", and records written in place, "union { ... } name;"
// and "struct { ... } name;", to any depth.
std::vector<Field> CFields(const std::string& body) {
  std::vector<Field> fields;
  size_t at = 0;
  while (true) {
    const size_t semicolon = body.find_first_of(";{", at);
    if (semicolon == std::string::npos) break;
    if (body[semicolon] == '{') {
      const size_t close = Closing(body, semicolon);
      const size_t end = close == std::string::npos ? close : body.find(';', close);
      if (end == std::string::npos) break;
      Field field;
      field.members = CFields(body.substr(semicolon + 1, close - semicolon - 1));
      field.isUnion = Trim(body.substr(at, semicolon - at)) == "union";
      std::smatch parts;
      const std::string name = Trim(body.substr(close + 1, end - close - 1));
      if (std::regex_match(name, parts, std::regex(R"(\w+\s*\[(.*)\])"))) field.count = Trim(parts[1]);
      fields.push_back(field);
      at = end + 1;
      continue;
    }
    std::string declaration = Trim(body.substr(at, semicolon - at));
    at = semicolon + 1;
    if (declaration.empty()) continue;
    if (declaration.find("(*") != std::string::npos) {
      fields.push_back(OfType("void *", ""));
      continue;
    }
    std::smatch parts;
    if (std::regex_match(declaration, parts, std::regex(R"((.*[^\w])(\w+)\s*(\[(.*)\])?)"))) {
      fields.push_back(OfType(Trim(parts[1]), parts[4].matched ? Trim(parts[4]) : ""));
    }
  }
  return fields;
}

Declarations StandIn(const fs::path& include) {
  Declarations found;
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = WithoutComments(ReadText(entry.path()));
    for (const std::string& define : Pieces(text, "#define ", '\n')) {
      const size_t space = define.find_first_of(" (");
      if (space == std::string::npos || define[space] == '(') continue;  // a function-like macro
      const std::string name = define.substr(0, space), value = Trim(define.substr(space));
      if (found.constants.count(name) != 0 && found.constants[name] != value) found.conflicting.insert(name);
      found.constants[name] = value;
    }
    for (const std::string& typedefined : Pieces(text, "typedef ", ';')) {
      if (typedefined.find('{') != std::string::npos) continue;
      const size_t last = typedefined.find_last_of(" *");
      found.types[Trim(typedefined.substr(last + 1))].insert(Trim(typedefined.substr(0, last + 1)));
    }
    // Records with a tag; those written in place are their record's fields.
    for (const std::string& keyword : {std::string("struct "), std::string("union ")}) {
      for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        if (at > 0 && (isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        const size_t open = text.find_first_of("{;(", at);
        if (open == std::string::npos || text[open] != '{') continue;
        const std::string tag = Trim(text.substr(at + keyword.size(), open - at - keyword.size()));
        if (!std::regex_match(tag, std::regex(R"(\w+)"))) continue;
        const size_t close = Closing(text, open);
        if (close == std::string::npos) continue;
        const std::vector<Field> fields = CFields(text.substr(open + 1, close - open - 1));
        const bool typedefined = at >= 8 && text.compare(at - 8, 8, "typedef ") == 0;
        const std::string after = Trim(text.substr(close + 1, text.find(';', close) - close - 1));
        const std::string name = keyword + tag;
        if (found.records.count(name) != 0) found.conflicting.insert(name);
        found.records[name] = fields;
        if (keyword == "union ") found.unions.insert(name);
        if (typedefined) {
          found.records[after] = fields;
          if (keyword == "union ") found.unions.insert(after);
          found.namedOtherwise.insert(name);
        }
      }
    }
  }
  for (const auto& [name, definitions] : found.types) {
    if (definitions.size() > 1) found.conflicting.insert(name);
  }
  return found;
}

std::optional<Layout> CLayout(const Declarations& c, std::string type, int depth = 0) {
  type = std::regex_replace(Trim(type), std::regex(R"(\b(const|volatile)\b\s*)"), "");
  type = Trim(type);
  if (type.find('*') != std::string::npos) return Scalar(8, false);
  static const std::map<std::string, Layout> kScalars = {
      {"char", Scalar(1, true)},
      {"signed char", Scalar(1, true)},
      {"unsigned char", Scalar(1, false)},
      {"short", Scalar(2, true)},
      {"unsigned short", Scalar(2, false)},
      {"int", Scalar(4, true)},
      {"unsigned int", Scalar(4, false)},
      {"unsigned", Scalar(4, false)},
      {"long", Scalar(8, true)},
      {"unsigned long", Scalar(8, false)},
      {"long long", Scalar(8, true)},
      {"unsigned long long", Scalar(8, false)},
  };
  if (const auto scalar = kScalars.find(type); scalar != kScalars.end()) return scalar->second;
  if (depth > 8) return std::nullopt;
  if (const auto record = c.records.find(type); record != c.records.end()) {
    return RecordLayout(
        record->second, c.constants, [&](const std::string& t) { return CLayout(c, t, depth + 1); },
        c.unions.count(type) != 0);
  }
  if (const auto alias = c.types.find(type); alias != c.types.end() && alias->second.size() == 1) {
    return CLayout(c, *alias->second.begin(), depth + 1);
  }
  if (type.rfind("struct ", 0) == 0) return CLayout(c, type.substr(7), depth + 1);
  return std::nullopt;
}

// ---- The independent account: the crate's Rust, for FreeBSD 14 on x86_64.

// A #[cfg(...)] predicate for this target: FreeBSD 14 on x86_64, 64-bit,
// with unions.
bool TargetHas(const std::string& predicate) {
  const std::string p = Trim(predicate);
  const auto inside = [&](size_t open) { return p.substr(open + 1, p.size() - open - 2); };
  const auto each = [&](const std::string& list) {
    std::vector<std::string> items;
    int depth = 0;
    std::string item;
    for (const char c : list) {
      if (c == ',' && depth == 0) {
        items.push_back(item);
        item.clear();
        continue;
      }
      depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
      item += c;
    }
    if (!Trim(item).empty()) items.push_back(item);
    return items;
  };
  if (p.rfind("not(", 0) == 0) return !TargetHas(inside(3));
  if (p.rfind("all(", 0) == 0) {
    for (const std::string& item : each(inside(3))) {
      if (!TargetHas(item)) return false;
    }
    return true;
  }
  if (p.rfind("any(", 0) == 0) {
    for (const std::string& item : each(inside(3))) {
      if (TargetHas(item)) return true;
    }
    return false;
  }
  static const std::set<std::string> kTrue = {
      R"(target_os = "freebsd")",
      R"(target_pointer_width = "64")",
      R"(target_arch = "x86_64")",
      "freebsd14",
      "libc_union",
      "libc_const_size_of",
  };
  return kTrue.count(std::regex_replace(p, std::regex(R"(\s+)"), " ")) != 0;
}

// The predicate of a "#[cfg(...)]" in `line`, which starts at `at`.
std::string Predicate(const std::string& line, size_t at) {
  const size_t open = line.find('(', at);
  int depth = 0;
  for (size_t i = open; i < line.size(); ++i) {
    depth += line[i] == '(' ? 1 : (line[i] == ')' ? -1 : 0);
    if (depth == 0) return line.substr(open + 1, i - open - 1);
  }
  return "";
}

// The text with what doesn't hold for the target taken out: an item under
// a #[cfg(...)] that doesn't hold, and the branches of a cfg_if! chain
// ("if #[cfg(...)] {", "} else if #[cfg(...)] {", "} else {") but the one
// the target takes.
std::string ForTheTarget(const std::string& text) {
  struct Chain {
    int depth;  // braces open within the branch
    bool taken;
    bool active;
  };
  std::vector<Chain> chains;
  const auto active = [&] {
    for (const Chain& chain : chains) {
      if (!chain.active) return false;
    }
    return true;
  };
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    // A predicate may run over several lines.
    while (line.find("#[cfg(") != std::string::npos &&
           std::count(line.begin(), line.end(), '(') != std::count(line.begin(), line.end(), ')') &&
           i + 1 < lines.size()) {
      line += " " + Trim(lines[++i]);
    }
    const std::string trimmed = Trim(line);
    if (trimmed.rfind("if #[cfg(", 0) == 0 && trimmed.back() == '{') {
      const bool holds = TargetHas(Predicate(trimmed, 3));
      chains.push_back({0, holds, holds});
      continue;
    }
    if (!chains.empty() && chains.back().depth == 0 && trimmed.rfind("} else", 0) == 0) {
      Chain& chain = chains.back();
      chain.active = !chain.taken && (trimmed == "} else {" || TargetHas(Predicate(trimmed, 10)));
      chain.taken = chain.taken || chain.active;
      continue;
    }
    if (!chains.empty()) {
      chains.back().depth += static_cast<int>(std::count(line.begin(), line.end(), '{') -
                                              std::count(line.begin(), line.end(), '}'));
      if (chains.back().depth < 0) {
        chains.pop_back();
        continue;
      }
    }
    if (!active()) continue;
    if (trimmed.rfind("#[cfg(", 0) == 0 && !TargetHas(Predicate(trimmed, 1))) {
      // The item under it runs to its last line: the braces it opens closed,
      // and a comma, a semicolon or the end of the record it is a field of.
      int depth = 0;
      while (++i < lines.size()) {
        const std::string& item = lines[i];
        depth += static_cast<int>(std::count(item.begin(), item.end(), '{') -
                                  std::count(item.begin(), item.end(), '}'));
        const bool last = i + 1 == lines.size() || Trim(lines[i + 1]).rfind('}', 0) == 0 ||
                          item.find_first_of(",;") != std::string::npos;
        if (depth <= 0 && last) break;
      }
      continue;
    }
    if (trimmed.rfind("#[cfg(", 0) == 0) continue;
    out += line + "\n";
  }
  return out;
}

struct RustDeclarations {
  Declarations declared;
  std::set<std::string> ambiguous;  // declared more than once, differently
};

RustDeclarations Crate(const std::vector<fs::path>& files) {
  RustDeclarations rust;
  std::map<std::string, std::set<std::string>> constants;
  for (const fs::path& file : files) {
    const std::string text = ForTheTarget(WithoutComments(ReadText(file)));
    for (const std::string& constant : Pieces(text, "pub const ", ';')) {
      const auto [name, rest] = Split(constant, ':');
      constants[name].insert(Split(rest, '=').second);
    }
    for (const std::string& alias : Pieces(text, "pub type ", ';')) {
      const auto [name, type] = Split(alias, '=');
      rust.declared.types[name].insert(type);
    }
    for (const std::string& record : Pieces(text, "pub struct ", '}')) {
      const auto [name, body] = Split(record, '{');
      std::vector<Field> fields;
      std::string field;
      int depth = 0;
      for (const char c : body + ",") {
        if (c == ',' && depth == 0) {
          const std::string type = Split(field, ':').second;
          field.clear();
          if (type.empty()) continue;
          if (type.front() == '[') {
            const auto [element, count] = Split(type.substr(1, type.size() - 2), ';');
            fields.push_back(OfType(element, count));
          } else {
            fields.push_back(OfType(type, ""));
          }
          continue;
        }
        depth += c == '[' ? 1 : (c == ']' ? -1 : 0);
        field += c;
      }
      if (rust.declared.records.count(name) != 0) rust.ambiguous.insert(name);
      rust.declared.records[name] = fields;
    }
  }
  for (const auto& [name, values] : constants) {
    if (values.size() > 1) rust.ambiguous.insert(name);
    rust.declared.constants[name] = *values.begin();
  }
  return rust;
}

std::optional<Layout> RustLayout(const RustDeclarations& rust, std::string type, int depth = 0) {
  type = Trim(type);
  while (type.rfind("::", 0) == 0) type = type.substr(2);
  if (type.rfind("*mut", 0) == 0 || type.rfind("*const", 0) == 0) return Scalar(8, false);
  static const std::map<std::string, Layout> kScalars = {
      {"i8", Scalar(1, true)},     {"u8", Scalar(1, false)},  {"i16", Scalar(2, true)},
      {"u16", Scalar(2, false)},   {"i32", Scalar(4, true)},  {"u32", Scalar(4, false)},
      {"i64", Scalar(8, true)},    {"u64", Scalar(8, false)}, {"isize", Scalar(8, true)},
      {"usize", Scalar(8, false)},
  };
  if (const auto scalar = kScalars.find(type); scalar != kScalars.end()) return scalar->second;
  if (depth > 8 || rust.ambiguous.count(type) != 0) return std::nullopt;
  if (const auto record = rust.declared.records.find(type); record != rust.declared.records.end()) {
    return RecordLayout(record->second, rust.declared.constants,
                        [&](const std::string& t) { return RustLayout(rust, t, depth + 1); });
  }
  const auto alias = rust.declared.types.find(type);
  if (alias == rust.declared.types.end() || alias->second.size() != 1) return std::nullopt;
  return RustLayout(rust, *alias->second.begin(), depth + 1);
}

// The crate's files that declare for FreeBSD 14 on x86_64, from the most
// general to the most particular.
std::vector<fs::path> CrateFiles(const fs::path& crate) {
  const fs::path unix = crate / "src/unix";
  const fs::path freebsd = unix / "bsd/freebsdlike/freebsd";
  return {crate / "src/fixed_width_ints.rs",
          unix / "mod.rs",
          unix / "bsd/mod.rs",
          unix / "bsd/freebsdlike/mod.rs",
          freebsd / "mod.rs",
          freebsd / "x86_64/mod.rs",
          freebsd / "freebsd14/mod.rs",
          freebsd / "freebsd14/b64.rs",
          freebsd / "freebsd14/x86_64.rs"};
}

std::optional<fs::path> InstalledCrate() {
  const fs::path registry = "/usr/share/cargo/registry";
  std::optional<fs::path> newest;
  if (!fs::is_directory(registry)) return newest;
  for (const auto& entry : fs::directory_iterator(registry)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, std::regex(R"(libc-0\.2\.\d+)")) &&
        fs::exists(entry.path() / "src/unix/bsd")) {
      if (!newest || name > newest->filename().string()) newest = entry.path();
    }
  }
  return newest;
}

// The differences found between the two, each settled by FreeBSD's own
// source: the name, and what the crate declares.
struct Settled {
  const char* name;
  const char* crateSays;
  const char* why;
};
const std::vector<Settled> kSettled = {};

// What the crate doesn't declare for FreeBSD, each of them cited in the
// stand-in: SIGTHR and SI_TIMER (sys/sys/signal.h), the signal set's size
// (sys/sys/_sigset.h), sig_atomic_t (sys/x86/include/signal.h) and the
// timer's system call numbers (sys/sys/syscall.h).
const std::set<std::string> kNotInTheCrate = {
    "SIGTHR",       "SI_TIMER",          "_SIG_MAXSIG",       "_SIG_WORDS",
    "sig_atomic_t", "SYS_ktimer_create", "SYS_ktimer_settime"};

TEST(FreeBsdStandIn, AgreesWithTheRustLibcCratesDeclarationsForFreeBsd) {
  const std::optional<fs::path> crate = InstalledCrate();
  if (!crate) {
    const char* required = getenv("NOTICE_REQUIRE_RUST_LIBC");
    if (required != nullptr && required[0] != '\0')
      FAIL() << "librust-libc-dev is not installed, and CI needs it";
    GTEST_SKIP() << "librust-libc-dev is not installed (no /usr/share/cargo/registry/libc-0.2.*): "
                    "nothing to hold the FreeBSD stand-in against";
  }
  for (const fs::path& file : CrateFiles(*crate)) ASSERT_TRUE(fs::exists(file)) << file;
  const Declarations standIn = StandIn(fs::path(NOTICE_SOURCE_DIR) / "tools/freebsd-stand-in/include");
  const RustDeclarations rust = Crate(CrateFiles(*crate));
  for (const std::string& name : standIn.conflicting)
    ADD_FAILURE() << name << ": the stand-in's headers differ on it";

  std::map<std::string, std::string> differences;  // name: what each says
  std::vector<std::string> compared[3], absent;
  for (const auto& [name, text] : standIn.constants) {
    const std::optional<Number> ours = Expression(text, standIn.constants, 0).Value();
    if (!ours) continue;  // a macro that is not a number (errno, SIG_IGN, st_mtime)
    const auto theirs = rust.declared.constants.find(name);
    std::optional<Number> value;
    if (theirs != rust.declared.constants.end() && rust.ambiguous.count(name) == 0) {
      value = Expression(theirs->second, rust.declared.constants, 0).Value();
    }
    if (!value) {
      absent.push_back(name);
      continue;
    }
    compared[0].push_back(name);
    if (*value != *ours) differences[name] = "stand-in " + Shown(*ours) + ", crate " + Shown(*value);
  }
  const auto compareLayouts = [&](const std::string& name, std::vector<std::string>& into) {
    const std::string rustName = std::regex_replace(name, std::regex(R"(^(struct|union) )"), "");
    const std::optional<Layout> ours = CLayout(standIn, name);
    const std::optional<Layout> theirs = RustLayout(rust, rustName);
    if (!ours || !theirs) {
      absent.push_back(name);
      return;
    }
    into.push_back(name);
    const std::string a = Described(*ours), b = Described(WithUnions(*theirs, ours->unions));
    if (a != b) differences[name] = "stand-in " + a + ", crate " + b;
  };
  for (const auto& [name, _] : standIn.types) compareLayouts(name, compared[1]);
  for (const auto& [name, _] : standIn.records) {
    if (standIn.namedOtherwise.count(name) == 0) compareLayouts(name, compared[2]);
  }

  for (const Settled& settled : kSettled) {
    const auto found = differences.find(settled.name);
    EXPECT_TRUE(found != differences.end() && found->second.find(settled.crateSays) != std::string::npos)
        << settled.name << ": the difference settled by " << settled.why << " is no longer as recorded";
    if (found != differences.end()) differences.erase(found);
  }
  for (const auto& [name, what] : differences) ADD_FAILURE() << name << " differs: " << what;

  const auto listed = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
  };
  std::cout << "FreeBSD stand-in against " << crate->filename().string() << ": " << compared[0].size()
            << " constants, " << compared[1].size() << " types and " << compared[2].size()
            << " records compared, " << differences.size()
            << " differing\n  constants:" << listed(compared[0]) << "\n  types:" << listed(compared[1])
            << "\n  records:" << listed(compared[2]) << "\n  not declared alike there:" << listed(absent)
            << "\n";
  EXPECT_EQ(std::set<std::string>(absent.begin(), absent.end()), kNotInTheCrate)
      << "every name of the stand-in is compared, but those the crate doesn't declare for FreeBSD";
}

// The names of `text` (letters, digits and underscores), without its
// comments and strings.
std::set<std::string> NamesIn(const std::string& text) {
  std::set<std::string> names;
  std::string name;
  bool quoted = false;
  for (const char c : WithoutComments(text) + " ") {
    if (c == '"') quoted = !quoted;
    if (!quoted && (isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      name += c;
    } else if (!name.empty()) {
      if (!isdigit(static_cast<unsigned char>(name[0]))) names.insert(name);
      name.clear();
    }
  }
  return names;
}

// Each name the stand-in declares (macros, types, record tags and
// functions) with what its declaration names in turn; its own machinery,
// the names that begin with two underscores, aside.
std::map<std::string, std::set<std::string>> StandInNames(const fs::path& include) {
  std::map<std::string, std::set<std::string>> declared;
  const auto add = [&](const std::string& name, const std::string& declaration) {
    if (name.rfind("__", 0) != 0) declared[name].merge(NamesIn(declaration));
  };
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = WithoutComments(ReadText(entry.path()));
    std::istringstream lines(text);
    std::string declaration;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("#define ", 0) == 0) {
        const std::string rest = line.substr(8);
        const size_t end = rest.find_first_of(" (");
        add(rest.substr(0, end), end == std::string::npos ? "" : rest.substr(end));
        continue;
      }
      if (line.rfind('#', 0) == 0 || line.rfind("__", 0) == 0) continue;
      declaration += line + "\n";
      if (line.find(';') == std::string::npos ||
          std::count(declaration.begin(), declaration.end(), '{') !=
              std::count(declaration.begin(), declaration.end(), '}')) {
        continue;
      }
      std::smatch named;
      if (std::regex_search(declaration, named, std::regex(R"(^\s*(?:struct|union)\s+(\w+)\s*\{)"))) {
        add(named[1], declaration);
      } else if (std::regex_search(declaration, named, std::regex(R"((\w+)\s*;\s*$)")) &&
                 declaration.find("typedef") != std::string::npos) {
        add(named[1], declaration);
      } else if (std::regex_search(declaration, named, std::regex(R"((\w+)\s*\()"))) {
        add(named[1], declaration);
      }
      declaration.clear();
    }
  }
  return declared;
}

// The stand-in declares what the sources use and what those declarations
// need, nothing more: a name that no source and no needed declaration
// names is left over, and fails.
TEST(FreeBsdStandIn, DeclaresOnlyWhatTheSourcesUse) {
  const fs::path root = NOTICE_SOURCE_DIR;
  std::set<std::string> sourceNames;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    if (entry.is_regular_file()) sourceNames.merge(NamesIn(ReadText(entry.path())));
  }
  const std::map<std::string, std::set<std::string>> declared =
      StandInNames(root / "tools/freebsd-stand-in/include");
  std::set<std::string> needed;
  std::vector<std::string> next;
  for (const auto& [name, _] : declared) {
    if (sourceNames.count(name) != 0) next.push_back(name);
  }
  while (!next.empty()) {
    const std::string name = next.back();
    next.pop_back();
    if (!needed.insert(name).second) continue;
    for (const std::string& named : declared.at(name)) {
      if (declared.count(named) != 0) next.push_back(named);
    }
  }
  std::vector<std::string> leftOver;
  for (const auto& [name, _] : declared) {
    if (needed.count(name) == 0) leftOver.push_back(name);
  }
  const Declarations standIn = StandIn(root / "tools/freebsd-stand-in/include");
  for (const auto& [name, _] : standIn.constants) {
    if (name.rfind("__", 0) != 0) {
      EXPECT_EQ(declared.count(name), 1u) << name << " is not read as declared";
    }
  }
  for (const auto& [name, _] : standIn.types)
    EXPECT_EQ(declared.count(name), 1u) << name << " is not read as declared";
  EXPECT_EQ(leftOver, std::vector<std::string>())
      << "declared in tools/freebsd-stand-in, used nowhere in src/";
}

}  // namespace
