/*
 * Translates values both ways between libmpv's tagged node tree and QVariant, recursing through
 * lists and maps. Reading copies everything out and leaves the node untouched. Writing builds a
 * tree on the C++ heap, which the freeing walk later takes apart with the matching delete calls.
 */
#include "app/player/domain/mpv/mpv_node.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstring>

namespace ovra {

QVariant fromMpvNode(const mpv_node &node) {
  switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
      return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
      return bool(node.u.flag);
    case MPV_FORMAT_INT64:
      return qint64(node.u.int64);
    case MPV_FORMAT_DOUBLE:
      return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
      QVariantList list;
      for (int i = 0; i < node.u.list->num; ++i) {
        list.append(fromMpvNode(node.u.list->values[i]));
      }
      return list;
    }
    case MPV_FORMAT_NODE_MAP: {
      QVariantMap map;
      for (int i = 0; i < node.u.list->num; ++i) {
        // A key that occurs twice keeps its last value, since QVariantMap::insert replaces.
        map.insert(QString::fromUtf8(node.u.list->keys[i]), fromMpvNode(node.u.list->values[i]));
      }
      return map;
    }
    // MPV_FORMAT_NONE and formats without a case above, such as byte arrays, become an invalid
    // QVariant.
    default:
      return {};
  }
}

namespace {

// Copies one byte more than the size to include the terminator QByteArray keeps there: "pause" has
// 5 bytes and takes 6, empty text takes 1.
char *copyText(const QByteArray &text) {
  char *out = new char[size_t(text.size()) + 1];
  std::memcpy(out, text.constData(), size_t(text.size()) + 1);
  return out;
}

// The slots start unset, so the caller must fill all of them before freeMpvNode reads them.
mpv_node_list *newList(int count, bool withKeys) {
  auto *list = new mpv_node_list;
  list->num = count;
  list->values = new mpv_node[size_t(count)];
  list->keys = withKeys ? new char *[size_t(count)] : nullptr;
  return list;
}

}  // namespace

mpv_node toMpvNode(const QVariant &value) {
  mpv_node node;
  std::memset(&node, 0, sizeof node);
  switch (value.typeId()) {
    case QMetaType::Bool:
      node.format = MPV_FORMAT_FLAG;
      node.u.flag = value.toBool() ? 1 : 0;
      break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      node.format = MPV_FORMAT_INT64;
      node.u.int64 = value.toLongLong();
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      node.format = MPV_FORMAT_DOUBLE;
      node.u.double_ = value.toDouble();
      break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      // toList also accepts a QStringList, so both types share this path.
      const QVariantList items = value.toList();
      node.format = MPV_FORMAT_NODE_ARRAY;
      node.u.list = newList(int(items.size()), false);
      for (int i = 0; i < items.size(); ++i) {
        node.u.list->values[i] = toMpvNode(items[i]);
      }
      break;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap items = value.toMap();
      node.format = MPV_FORMAT_NODE_MAP;
      node.u.list = newList(int(items.size()), true);
      int i = 0;
      // The index moves with the iterator, so keys[i] and values[i] belong to the same entry.
      for (auto it = items.begin(); it != items.end(); ++it, ++i) {
        node.u.list->keys[i] = copyText(it.key().toUtf8());
        node.u.list->values[i] = toMpvNode(it.value());
      }
      break;
    }
    // An invalid QVariant lands here too and becomes an empty string, not MPV_FORMAT_NONE.
    default:
      node.format = MPV_FORMAT_STRING;
      node.u.string = copyText(value.toString().toUtf8());
      break;
  }
  return node;
}

// Only for nodes built by toMpvNode. Nodes that libmpv allocated must go back through
// mpv_free_node_contents instead. Children are released before the arrays that hold them.
void freeMpvNode(mpv_node &node) {
  if (node.format == MPV_FORMAT_STRING) {
    delete[] node.u.string;
  } else if (node.format == MPV_FORMAT_NODE_ARRAY || node.format == MPV_FORMAT_NODE_MAP) {
    for (int i = 0; i < node.u.list->num; ++i) {
      freeMpvNode(node.u.list->values[i]);
      if (node.u.list->keys) {
        delete[] node.u.list->keys[i];
      }
    }
    delete[] node.u.list->values;
    delete[] node.u.list->keys;
    delete node.u.list;
  }
  // Makes a second call on the same node do nothing.
  node.format = MPV_FORMAT_NONE;
}

}  // namespace ovra
