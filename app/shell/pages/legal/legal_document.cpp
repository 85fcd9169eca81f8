/*
 * Holds the texts of the legal documents and picks one by kind. Each document is a function-local
 * static that is built on the first call and returned by reference, so callers may keep the
 * reference and no text is copied. The legal page prints headings and paragraphs in the order
 * given here, which makes the nesting below the layout of the page.
 */
#include "app/shell/pages/legal/legal_document.h"

namespace ovra {

// The texts say what this build does, plainly: what it sends and when, what stays on this computer and
// what other people in a swarm can see.

const LegalDocument &LegalDocument::privacyPolicy() {
  // The braces follow the member order of LegalDocument: id, title, then sections, each a heading
  // with its list of paragraphs. One QStringLiteral is one paragraph. The string pieces inside it
  // are joined with nothing between them, so a space at a break has to stand inside the quotes.
  static const LegalDocument document{
      QStringLiteral("privacy"),
      QStringLiteral("隐私政策"),
      {
          {QStringLiteral("一、我们收集哪些信息"),
           {QStringLiteral("账号信息：注册和登录时您提供的电子邮箱、您设置的昵称与头像，以及服务为您的账号生成的账号 "
                           "ID。密码只用于登录校验，应用不会把密码保存在本机。"),
            QStringLiteral("设备信息：为了识别同一台电脑上的登录状态，应用会生成一个随机的设备标识，并在登录后向服务登"
                           "记设备名称（例如“Linux PC”）、操作系统版本和应用版本。"),
            QStringLiteral("使用统计：只有在您同意本政策与用户协议之后，应用才会记录启动、页面切换、使用时长等匿名事件"
                           "并上传。您未同意之前，这些事件会被直接丢弃，不会保存也不会发送。")}},
          {QStringLiteral("二、我们不会收集的信息"),
           {QStringLiteral("我们不会读取通讯录、短信、定位、摄像头或麦克风，也不会上传您下载或播放的文件内容。"),
            QStringLiteral(
                "剪贴板内容只在本机识别资源链接和邀请码，不会被上传；只有您确认解析或保存的链接才会发送给服务。")}},
          {QStringLiteral("三、信息保存在哪里"),
           {QStringLiteral(
                "下载的文件、播放记录和本机设置保存在这台电脑上，由您自己管理；删除任务或文件时，它们会从本机移除。"),
            QStringLiteral("登录凭据保存在系统的密钥环中；系统没有可用的密钥环时，改存为仅您的用户可读的加密文件。云盘"
                           "中的资源列表保存在服务端，以便您在其他设备上查看。")}},
          {QStringLiteral("四、我们如何使用这些信息"),
           {QStringLiteral("账号信息用于登录、同步云盘资源、计算会员权益与容量；设备信息用于保持登录和防止账号被滥用；"
                           "使用统计用于发现故障、改进功能。"),
            QStringLiteral("我们不会出售您的个人信息，也不会把它用于与本服务无关的用途。")}},
          {QStringLiteral("五、第三方"),
           {QStringLiteral("下载和分享使用 BitTorrent 协议：与您交换数据的其他用户可以看到您的 IP "
                           "地址和您正在下载或分享的资源。这是该协议的工作方式，应用无法隐藏。"),
            QStringLiteral("除法律要求外，我们不会向其他第三方提供您的账号信息。")}},
          {QStringLiteral("六、保存期限与安全"),
           {QStringLiteral("账号信息在账号存续期间保存；退出登录或注销账号后，本机保存的该账号数据会被清除，已下载到本"
                           "机的文件仍由您自己保留或删除。"),
            QStringLiteral("应用与服务之间的通信使用加密连接；日志中不会记录密码、令牌等凭据。")}},
          {QStringLiteral("七、您的权利"),
           {QStringLiteral("您可以随时查看和修改昵称与头像、修改登录密码、退出登录或注销账号，也可以在本机删除下载的文"
                           "件与任务。")}},
          {QStringLiteral("八、未成年人"), {QStringLiteral("未满十八周岁的用户应在监护人同意和指导下使用本服务。")}},
          {QStringLiteral("九、更新与联系我们"),
           {QStringLiteral("本政策有重要更新时，我们会在应用内公告；尚未登录的用户会在下次登录时确认新版本。对本政策有"
                           "任何疑问，可以通过“我的 - 意见与反馈”联系我们。")}},
      }};
  return document;
}

// Some statements also appear in the privacy policy and have to change together with it: that
// other users in a swarm see the IP address, and that users who are not logged in confirm a new
// version at their next login.
const LegalDocument &LegalDocument::userAgreement() {
  // The section numbers are part of the heading text here and in the privacy policy, so inserting
  // or removing a section means renumbering the ones after it.
  static const LegalDocument document{
      QStringLiteral("terms"),
      QStringLiteral("用户协议"),
      {
          {QStringLiteral("一、服务说明"),
           {QStringLiteral("本应用帮助您通过资源链接保存资源列表、在本机下载文件并边下边播。下载和播放都在您的电脑上完"
                           "成，云盘只保存资源的列表信息。")}},
          {QStringLiteral("二、账号"),
           {QStringLiteral("您使用电子邮箱注册账号，并负责保管自己的密码。发现账号被他人使用时，请及时修改密码。"),
            QStringLiteral("您可以在“我的”页面随时退出登录或注销账号；注销后账号无法恢复。")}},
          {QStringLiteral("三、用户行为规范"),
           {QStringLiteral("请只下载和分享您有权使用的内容，遵守所在地的法律法规，不得利用本服务传播违法或侵权的内容，"
                           "也不得干扰服务的正常运行。")}},
          {QStringLiteral("四、会员权益与奖励"),
           {QStringLiteral("会员、容量包和晶石等权益以服务记录为准，按页面说明的期限和规则生效；奖励可能因活动结束或违"
                           "规使用而调整或收回。"),
            QStringLiteral("网络不可用时，应用会暂时按本机保存的权益信息运行，恢复联网后以服务记录为准。")}},
          {QStringLiteral("五、免责与责任限制"),
           {QStringLiteral("资源由其他用户提供，我们无法保证其内容、可用性和下载速度。因网络、设备或不可抗力导致的中断"
                           "，我们会尽力恢复，但不承担超出法律规定的责任。")}},
          {QStringLiteral("六、服务变更与终止"),
           {QStringLiteral("我们可能调整或停止部分功能，重要变更会提前在应用内公告。您违反本协议时，我们可以限制或终止"
                           "对您账号的服务。")}},
          {QStringLiteral("七、共享加速"),
           {QStringLiteral("下载时，应用会按 BitTorrent "
                           "协议把已下载的部分分享给其他用户，这会使用您的上传带宽，其他用户也能看到您的 IP "
                           "地址。暂停或删除相应任务后即停止分享。")}},
          {QStringLiteral("八、其他"),
           {QStringLiteral("本协议有重要更新时，我们会在应用内公告；尚未登录的用户会在下次登录时确认新版本。与本协议有"
                           "关的争议，适用中华人民共和国法律。")}},
      }};
  return document;
}

// The last section describes what LocalFileOpener does: it hands a file to the default application
// and refuses programs and launchers. A change to that refusal has to be reflected in this text.
const LegalDocument &LegalDocument::permissions() {
  static const LegalDocument document{
      QStringLiteral("permissions"),
      QStringLiteral("权限说明"),
      {
          {QStringLiteral("我们会申请的权限"),
           {QStringLiteral("网络：连接服务、同步云盘资源，并通过 BitTorrent 协议与其他用户交换数据。"),
            QStringLiteral("文件读写：只在您选择的下载目录和应用自己的数据目录中保存下载的文件、字幕和本机设置。"),
            QStringLiteral("剪贴板：打开应用或回到首页时读取剪贴板，在本机识别资源链接和邀请码；您可以在设置中关闭“自动"
                           "识别剪贴板”。")}},
          {QStringLiteral("我们不会申请的权限"),
           {QStringLiteral("应用不会使用摄像头、麦克风、定位、通讯录或短信，也不会在后台读取与本应用无关的文件。")}},
          {QStringLiteral("文件如何被其他应用打开"),
           {QStringLiteral("您在应用中打开已下载的文件时，应用会把文件交给系统的默认程序打开；程序和启动器类文件不会被"
                           "直接运行。文件一直保存在这台电脑上，由您决定保留还是删除。")}},
      }};
  return document;
}

const LegalDocument &LegalDocument::of(LegalDocumentKind kind) {
  // There is no default case, so a compiler that checks enum switches can point out a new kind
  // that has no document yet.
  switch (kind) {
    case LegalDocumentKind::privacyPolicy:
      return privacyPolicy();
    case LegalDocumentKind::userAgreement:
      return userAgreement();
    case LegalDocumentKind::permissions:
      return permissions();
  }
  // Reached only for a value outside the cases above; the reference return needs some document,
  // and the privacy policy is it.
  return privacyPolicy();
}

}  // namespace ovra
