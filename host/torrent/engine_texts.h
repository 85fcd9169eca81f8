#pragma once

// The Chinese user texts of the torrent channel, in one place so the wire stays exact. The channel's names
// and error codes are the protocol's, shared with the app.
#include "embedding/torrent_protocol.h"

namespace ovra {

namespace texts {
inline constexpr const char *kHostWithoutEngine = "Windows 下载引擎尚未启动";
inline constexpr const char *kEngineInitFailed = "下载引擎初始化失败";
inline constexpr const char *kEngineClosed = "下载引擎已关闭";
// Catch-all for an exception out of a library call that no handler expected.
inline constexpr const char *kEngineCallFailed = "下载引擎操作失败：";
inline constexpr const char *kUnknownMethod = "未知的引擎方法：";
inline constexpr const char *kStreamServerFailed = "本地流服务启动失败：";
inline constexpr const char *kStreamFileMissing = "文件不在任务的存储目录中";
inline constexpr const char *kMissingMagnet = "缺少参数：magnet";
inline constexpr const char *kMissingDownloadPath = "缺少参数：downloadPath";
inline constexpr const char *kMagnetInvalid = "磁力链接无效：";
inline constexpr const char *kMagnetNoHash = "磁力链接缺少 info-hash";
inline constexpr const char *kAddFailed = "加入下载引擎失败：";
inline constexpr const char *kParseTaskMissing = "解析任务不存在";
inline constexpr const char *kMetadataTimeout = "等待 Metadata 超时";
inline constexpr const char *kMetadataNotReady = "Metadata 尚未就绪";
inline constexpr const char *kCannotCreateFolder = "无法创建下载目录：";
inline constexpr const char *kTaskCreateFailed = "下载任务创建失败";
inline constexpr const char *kTaskMissing = "任务不存在";
inline constexpr const char *kTaskNotInSession = "任务不在内核会话中";
inline constexpr const char *kShareNeedsFile = "分享必须至少指定一个已完成文件";
inline constexpr const char *kShareFolderMissing = "已下载目录不存在，无法分享";
inline constexpr const char *kShareCreateFailed = "分享任务创建失败";
inline constexpr const char *kBadEncryption = "outgoingEncryption 只能是 forced 或 enabled";
inline constexpr const char *kBadFileIndex = "文件序号无效";
inline constexpr const char *kBadPieceIndex = "片段序号无效";
inline constexpr const char *kTaskFailedDefault = "下载任务失败";
inline constexpr const char *kDiskFull = "磁盘空间不足";

// Event messages.
inline constexpr const char *kEvTaskAdded = "下载任务已加入";
inline constexpr const char *kEvPaused = "任务已暂停";
inline constexpr const char *kEvResumed = "任务已继续";
inline constexpr const char *kEvSeeding = "任务已进入分享模式";
inline constexpr const char *kEvUnseeded = "任务已停止分享";
inline constexpr const char *kEvRechecking = "正在校验本地数据";
inline constexpr const char *kEvMoving = "正在准备下载目录";
inline constexpr const char *kEvDownloadFolderReady = "下载目录已就绪";
inline constexpr const char *kEvShareFolderReady = "分享目录已就绪";
inline constexpr const char *kEvMetadata = "资源信息已获取";
inline constexpr const char *kEvCompleted = "下载完成";
}  // namespace texts

}  // namespace ovra
