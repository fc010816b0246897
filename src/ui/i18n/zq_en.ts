<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>内部版本号 %1 %2 构建</source>
        <translation>Build %1, built %2</translation>
    </message>
    <message>
        <source>版权所有 © 2024 %1，保留所有权利。</source>
        <translation>Copyright © 2024 %1. All rights reserved.</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>佐卡模拟器</source>
        <translation>Zoqari</translation>
    </message>
</context>
<context>
    <name>AppConfig</name>
    <message>
        <source>设置文件 %1 的位置被一个文件夹占用</source>
        <translation>A folder stands where the settings file %1 belongs</translation>
    </message>
    <message>
        <source>无法读取设置文件 %1（%2）</source>
        <translation>Cannot read the settings file %1 (%2)</translation>
    </message>
    <message>
        <source>设置文件 %1 不是设置文本，未改写它</source>
        <translation>The settings file %1 holds no settings text; it was left as it is</translation>
    </message>
    <message>
        <source>无法在 %1 保留设置文件的副本（%2），未改写设置文件</source>
        <translation>Cannot keep a copy of the settings file in %1 (%2); the settings file was left as it is</translation>
    </message>
    <message>
        <source>无法写入设置文件 %1（%2）</source>
        <translation>Cannot write the settings file %1 (%2)</translation>
    </message>
</context>
<context>
    <name>AppUtil2</name>
    <message>
        <source>启动</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>获取</source>
        <translation>Get</translation>
    </message>
</context>
<context>
    <name>ClassifyWidget</name>
    <message>
        <source>分类</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>模拟器</source>
        <translation>Emulator</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>关键字</source>
        <translation>Keyword</translation>
    </message>
    <message>
        <source>请输入关键字（按Backspace弹出搜索历史）</source>
        <translation>Type a keyword (Backspace: history)</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>推荐</source>
        <translation>Recommended</translation>
    </message>
    <message>
        <source>最新</source>
        <translation>Newest</translation>
    </message>
    <message>
        <source>最热</source>
        <translation>Most popular</translation>
    </message>
</context>
<context>
    <name>ContactUsDialog</name>
    <message>
        <source>官网：</source>
        <translation>Website:</translation>
    </message>
    <message>
        <source>QQ群：</source>
        <translation>QQ group:</translation>
    </message>
    <message>
        <source>客服QQ：</source>
        <translation>Support QQ:</translation>
    </message>
    <message>
        <source>邮箱：</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>联系我们</source>
        <translation>Contact us</translation>
    </message>
    <message>
        <source>复制成功</source>
        <translation>Copied</translation>
    </message>
</context>
<context>
    <name>DesktopOpener</name>
    <message>
        <source>不是网页地址，未打开：%1</source>
        <translation>Not a web address, not opened: %1</translation>
    </message>
    <message>
        <source>没有程序能打开：%1</source>
        <translation>No program could open: %1</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>Folder does not exist: %1</translation>
    </message>
    <message>
        <source>文件不存在：%1</source>
        <translation>File does not exist: %1</translation>
    </message>
</context>
<context>
    <name>DownloadMgr</name>
    <message>
        <source>获取下载地址失败</source>
        <translation>Could not get the download addresses</translation>
    </message>
    <message>
        <source>游戏库中没有该游戏</source>
        <translation>The game is not in the library</translation>
    </message>
    <message>
        <source>无效地址(-2)</source>
        <translation>Invalid address (-2)</translation>
    </message>
    <message>
        <source>无效文件名</source>
        <translation>Invalid file name</translation>
    </message>
    <message>
        <source>无效地址(-3)</source>
        <translation>Invalid address (-3)</translation>
    </message>
    <message>
        <source>磁盘空间不足：需要 %1，%2 只剩 %3</source>
        <translation>Not enough disk space: %1 needed, %2 has only %3 free</translation>
    </message>
    <message>
        <source>下载过慢：服务器在 %1 秒内平均每秒不到 %2，已停止</source>
        <translation>Download too slow: the server sent less than %2 a second over %1 seconds; stopped</translation>
    </message>
    <message>
        <source>服务器发送的数据超过文件大小（%1），已删除</source>
        <translation>The server sent more than the file&apos;s size (%1); what arrived was deleted</translation>
    </message>
    <message>
        <source>文件大小不符</source>
        <translation>File size does not match</translation>
    </message>
    <message>
        <source>重命名文件失败</source>
        <translation>Failed to rename the file</translation>
    </message>
    <message>
        <source>打开文件失败</source>
        <translation>Failed to open the file</translation>
    </message>
    <message>
        <source>续传位置错误</source>
        <translation>Wrong resume position</translation>
    </message>
    <message>
        <source>文件已更改</source>
        <translation>The file has changed on the server</translation>
    </message>
    <message>
        <source>解压缩失败1</source>
        <translation>Extraction failed (1)</translation>
    </message>
    <message>
        <source>解压缩失败2</source>
        <translation>Extraction failed (2)</translation>
    </message>
    <message>
        <source>写入游戏库失败</source>
        <translation>Failed to add the game to the library</translation>
    </message>
    <message>
        <source>安装组件失败2</source>
        <translation>Failed to install a component (2)</translation>
    </message>
    <message>
        <source>安装组件失败：%1</source>
        <translation>Component installation failed: %1</translation>
    </message>
    <message>
        <source>文件名太长：%1 所在的文件系统最多允许 %2 字节的文件名，这个文件名有 %3 字节（%4）</source>
        <translation>File name too long: the file system of %1 allows names of at most %2 bytes, this one has %3 bytes (%4)</translation>
    </message>
    <message>
        <source>组件列表里没有这个组件，请重新启动程序后重试</source>
        <translation>the component list does not hold this component; restart the program and try again</translation>
    </message>
    <message>
        <source>文件校验失败：%1</source>
        <translation>File verification failed: %1</translation>
    </message>
    <message>
        <source>下载的文件与服务器给出的校验值不符，可能在传输中损坏，已被删除；请点“重试”重新下载</source>
        <translation>the downloaded file does not match the check value the server gave; it was probably damaged on the way and has been deleted. Click “Retry” to download it again</translation>
    </message>
</context>
<context>
    <name>DownloadMgrWidget</name>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>删除成功</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确认清空下载记录？</source>
        <translation>Clear the download history?</translation>
    </message>
</context>
<context>
    <name>DownloadWidget</name>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>准备下载</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>解压中</source>
        <translation>Unpacking</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>下载成功</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>已删除</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>获取下载地址失败</source>
        <translation>Could not get the download addresses</translation>
    </message>
    <message>
        <source>删除成功</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>不存在该游戏</source>
        <translation>This game is not in the library</translation>
    </message>
    <message>
        <source>%1 · 含模拟器 %2</source>
        <translation>%1 · with emulator %2</translation>
    </message>
    <message>
        <source>安装中</source>
        <translation>Installing</translation>
    </message>
    <message>
        <source>等待服务器响应</source>
        <translation>Waiting for server</translation>
    </message>
</context>
<context>
    <name>EmuItemWidget</name>
    <message>
        <source>%1(%2)</source>
        <comment>an emulator and its platform</comment>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>重置配置</source>
        <translation>Reset configuration</translation>
    </message>
    <message>
        <source>卸载</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>已安装</source>
        <translation>Installed</translation>
    </message>
    <message>
        <source>未安装</source>
        <translation>Not installed</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确认重置配置？</source>
        <translation>Reset the input configuration?</translation>
    </message>
    <message>
        <source>确认删除模拟器【%1】?</source>
        <translation>Remove the emulator [%1]?</translation>
    </message>
    <message>
        <source>请先关闭正在运行的游戏</source>
        <translation>Please close the running game first</translation>
    </message>
    <message>
        <source>设置中</source>
        <translation>Configuring</translation>
    </message>
    <message>
        <source>模拟器文件未能全部删除：%1</source>
        <translation>Not all emulator files could be deleted: %1</translation>
    </message>
</context>
<context>
    <name>EmulatorUtil</name>
    <message>
        <source>全部机种</source>
        <translation>All platforms</translation>
    </message>
    <message>
        <source>请先关闭上个游戏</source>
        <translation>Please close the previous game first</translation>
    </message>
    <message>
        <source>游戏程序不在游戏文件夹内：%1</source>
        <translation>The game&apos;s program is not inside the game&apos;s folder: %1</translation>
    </message>
    <message>
        <source>游戏程序的路径无效：%1</source>
        <translation>The game&apos;s program path is not valid: %1</translation>
    </message>
    <message>
        <source>未找到该平台的模拟器</source>
        <translation>No emulator found for this platform</translation>
    </message>
    <message>
        <source>找不到模拟器程序</source>
        <translation>The emulator&apos;s program was not found</translation>
    </message>
    <message>
        <source>复制模拟器配置失败</source>
        <translation>Copying the emulator&apos;s settings failed</translation>
    </message>
    <message>
        <source>模拟器启动前的准备失败</source>
        <translation>Preparing the emulator failed</translation>
    </message>
    <message>
        <source>模拟器启动失败</source>
        <translation>The emulator did not start</translation>
    </message>
    <message>
        <source>找不到文件，错误 %1</source>
        <translation>file not found, error %1</translation>
    </message>
    <message>
        <source>拒绝访问，错误 %1</source>
        <translation>access denied, error %1</translation>
    </message>
    <message>
        <source>不是能在这里运行的 Windows 程序，错误 %1</source>
        <translation>not a Windows program that can run here, error %1</translation>
    </message>
    <message>
        <source>错误 %1</source>
        <translation>error %1</translation>
    </message>
    <message>
        <source>Windows 没能启动游戏程序（%1）。</source>
        <translation>Windows could not start the game’s program (%1).</translation>
    </message>
    <message>
        <source>Windows 没能启动模拟器程序（%1）。</source>
        <translation>Windows could not start the emulator’s program (%1).</translation>
    </message>
    <message>
        <source>游戏程序启动后很快就被信号 %1 结束了。</source>
        <translation>The game’s program was ended by signal %1 soon after it started.</translation>
    </message>
    <message>
        <source>游戏程序启动后很快就退出了，退出码 %1。</source>
        <translation>The game’s program ended soon after it started, with exit code %1.</translation>
    </message>
    <message>
        <source>游戏程序没有运行起来：%1 既不是 Windows 程序，也不是本系统能运行的程序，文件可能已损坏。</source>
        <translation>The game&apos;s program did not start: %1 is neither a Windows program nor a program this system can run; the file may be damaged.</translation>
    </message>
</context>
<context>
    <name>FeaturedWidget</name>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>轮播图没有加载出来。</source>
        <translation>The banners did not load.</translation>
    </message>
    <message>
        <source>轮播图没有加载出来：%1</source>
        <translation>The banners did not load: %1</translation>
    </message>
    <message>
        <source>本周热榜</source>
        <translation>Weekly Hot</translation>
    </message>
    <message>
        <source>购买手柄</source>
        <translation>Buy a gamepad</translation>
    </message>
    <message>
        <source>打开微信扫一扫</source>
        <translation>Scan with WeChat</translation>
    </message>
    <message>
        <source>总热榜</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>格斗热榜</source>
        <translation>Fighting</translation>
    </message>
    <message>
        <source>射击热榜</source>
        <translation>Shooting</translation>
    </message>
    <message>
        <source>赛车热榜</source>
        <translation>Racing</translation>
    </message>
    <message>
        <source>动作热榜</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>佐卡推荐</source>
        <translation>Zoqari Picks</translation>
    </message>
    <message>
        <source>最新上架</source>
        <translation>New Arrivals</translation>
    </message>
</context>
<context>
    <name>FeedbackDialog</name>
    <message>
        <source>意见反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>请输入问题描述，可点击正文按钮提交截图，方便我们排查问题</source>
        <translation>Describe the problem. Screenshots added with the box below help us track it down.</translation>
    </message>
    <message>
        <source>提交时会附上日志的最后一部分、计算机名、设备标识、屏幕尺寸与缩放，以及本机配置摘要（处理器、显卡、系统及其位数、程序版本），便于排查问题。</source>
        <translation>To help us find the problem, your report also includes the end of the program&apos;s log, this computer&apos;s name, its device ID, your screen size and scaling, and a summary of your setup: processor, graphics card, operating system (32- or 64-bit) and program version.</translation>
    </message>
    <message>
        <source>联系方式</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选择图片</source>
        <translation>Choose pictures</translation>
    </message>
    <message>
        <source>图片文件 (%1)</source>
        <translation>Pictures (%1)</translation>
    </message>
    <message>
        <source>反馈中</source>
        <translation>Sending feedback...</translation>
    </message>
    <message>
        <source>请输入描述内容</source>
        <translation>Please describe the problem</translation>
    </message>
    <message>
        <source>反馈成功</source>
        <translation>Feedback sent</translation>
    </message>
    <message>
        <source>反馈失败(%1)</source>
        <translation>Feedback failed (%1)</translation>
    </message>
    <message>
        <source>手机号码</source>
        <translation>Mobile number</translation>
    </message>
    <message>
        <source>QQ号码</source>
        <translation>QQ number</translation>
    </message>
    <message>
        <source>手机号码（非必填）</source>
        <translation>Mobile number (optional)</translation>
    </message>
    <message>
        <source>QQ号码（非必填）</source>
        <translation>QQ number (optional)</translation>
    </message>
</context>
<context>
    <name>GameInfoDialog</name>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>启动</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>游戏信息</source>
        <translation>Game details</translation>
    </message>
    <message>
        <source>原名：</source>
        <translation>Original title:</translation>
    </message>
    <message>
        <source>游戏介绍</source>
        <translation>About the game</translation>
    </message>
    <message>
        <source>游戏截图</source>
        <translation>Screenshots</translation>
    </message>
</context>
<context>
    <name>GameItem</name>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>获取</source>
        <translation>Get</translation>
    </message>
</context>
<context>
    <name>GameUtil</name>
    <message>
        <source>不存在游戏文件</source>
        <translation>The game file does not exist</translation>
    </message>
    <message>
        <source>复制文件失败</source>
        <translation>Failed to copy the file</translation>
    </message>
    <message>
        <source>游戏目录经过链接，未导入：%1</source>
        <translation>The game folder goes through a link; nothing imported: %1</translation>
    </message>
</context>
<context>
    <name>GamepadTestDialog</name>
    <message>
        <source>手柄测试</source>
        <translation>Gamepad test</translation>
    </message>
    <message>
        <source>手柄个数：</source>
        <translation>Gamepads:</translation>
    </message>
    <message>
        <source>震动测试</source>
        <translation>Vibration test</translation>
    </message>
    <message>
        <source>手柄%1</source>
        <translation>Pad %1</translation>
    </message>
    <message>
        <source>连接教程</source>
        <translation>How to connect</translation>
    </message>
</context>
<context>
    <name>InputDialog</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>LaunchFailureDialog</name>
    <message>
        <source>游戏未能启动</source>
        <translation>The game did not start</translation>
    </message>
    <message>
        <source>《%1》未能启动</source>
        <translation>“%1” did not start</translation>
    </message>
    <message>
        <source>这台电脑上还没有 %1 平台的模拟器。可以在设置的“模拟器”页中下载它。</source>
        <translation>This computer has no emulator for %1 yet. You can download one on the Emulators page of the settings.</translation>
    </message>
    <message>
        <source>找不到游戏文件，它可能被删除或移动了。可以在“我的游戏”中删除这个游戏，再重新获取。</source>
        <translation>The game’s file cannot be found; it may have been deleted or moved. You can remove the game in My Games and get it again.</translation>
    </message>
    <message>
        <source>游戏程序没有运行起来。可以打开游戏文件夹查看。</source>
        <translation>The game’s program did not run. You can open the game’s folder to have a look.</translation>
    </message>
    <message>
        <source>模拟器 %1 没有运行起来，它的文件可能不完整。可以打开它的文件夹查看，或在设置的“模拟器”页中重新安装它。</source>
        <translation>The emulator %1 did not run; its files may be incomplete. You can open its folder to have a look, or install it again on the Emulators page of the settings.</translation>
    </message>
    <message>
        <source>打开模拟器设置</source>
        <translation>Open emulator settings</translation>
    </message>
    <message>
        <source>打开游戏文件夹</source>
        <translation>Open game folder</translation>
    </message>
    <message>
        <source>打开模拟器文件夹</source>
        <translation>Open emulator folder</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>这个游戏是 Windows 程序，需要 Wine 才能运行，但这台电脑上没有安装 Wine。请安装 Wine 后再试一次。</source>
        <translation>This game is a Windows program and needs Wine to run, but Wine is not installed on this computer. Install Wine, then try again.</translation>
    </message>
    <message>
        <source>模拟器 %1 是 Windows 程序，需要 Wine 才能运行，但这台电脑上没有安装 Wine。请安装 Wine 后再试一次。</source>
        <translation>The emulator %1 is a Windows program and needs Wine to run, but Wine is not installed on this computer. Install Wine, then try again.</translation>
    </message>
    <message>
        <source>这个游戏是 32 位 Windows 程序，需要 32 位 Wine 才能运行，但这台电脑上没有安装 32 位 Wine。请安装 32 位 Wine（软件包 wine32:i386）后再试一次。</source>
        <translation>This game is a 32‑bit Windows program and needs 32‑bit Wine to run, but 32‑bit Wine is not installed on this computer. Install 32‑bit Wine (the package wine32:i386), then try again.</translation>
    </message>
    <message>
        <source>模拟器 %1 是 32 位 Windows 程序，需要 32 位 Wine 才能运行，但这台电脑上没有安装 32 位 Wine。请安装 32 位 Wine（软件包 wine32:i386）后再试一次。</source>
        <translation>The emulator %1 is a 32‑bit Windows program and needs 32‑bit Wine to run, but 32‑bit Wine is not installed on this computer. Install 32‑bit Wine (the package wine32:i386), then try again.</translation>
    </message>
    <message>
        <source>这个游戏是 32 位 Windows 程序，而这个系统不能运行 32 位程序，所以它无法在这台电脑上启动。请在能运行 32 位程序的系统上玩这个游戏。</source>
        <translation>This game is a 32‑bit Windows program, and this system cannot run 32‑bit programs, so the game cannot start on this computer. Play it on a system that can run 32‑bit programs.</translation>
    </message>
    <message>
        <source>模拟器 %1 是 32 位 Windows 程序，而这个系统不能运行 32 位程序，所以它无法在这台电脑上启动。请在能运行 32 位程序的系统上玩这个游戏。</source>
        <translation>The emulator %1 is a 32‑bit Windows program, and this system cannot run 32‑bit programs, so the emulator cannot start on this computer. Play the game on a system that can run 32‑bit programs.</translation>
    </message>
    <message>
        <source>这个游戏是 Windows 程序，这台电脑现在无法运行它。</source>
        <translation>This game is a Windows program that this computer cannot run at the moment.</translation>
    </message>
    <message>
        <source>模拟器 %1 是 Windows 程序，这台电脑现在无法运行它。</source>
        <translation>The emulator %1 is a Windows program that this computer cannot run at the moment.</translation>
    </message>
    <message>
        <source>找不到模拟器 %1 的程序文件，它可能被删除或移动了。请在设置的“模拟器”页中删除这个模拟器，再重新下载它。</source>
        <translation>The program file of the emulator %1 cannot be found; it may have been deleted or moved. Remove the emulator on the Emulators page of the settings, then download it again.</translation>
    </message>
    <message>
        <source>%1可以打开游戏文件夹查看。</source>
        <translation>%1 You can open the game’s folder to have a look.</translation>
    </message>
    <message>
        <source>%2可以打开模拟器 %1 的文件夹查看，或在设置的“模拟器”页中重新安装它。</source>
        <translation>%2 You can open the folder of the emulator %1 to have a look, or install it again on the Emulators page of the settings.</translation>
    </message>
</context>
<context>
    <name>LeftNavWidget</name>
    <message>
        <source>游戏精选</source>
        <translation>Featured</translation>
    </message>
    <message>
        <source>游戏分类</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>我的游戏</source>
        <translation>My Games</translation>
    </message>
    <message>
        <source>下载管理</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>佐卡模拟器</source>
        <translation>Zoqari</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>LoadingWidget2</source>
        <translation>LoadingWidget2</translation>
    </message>
    <message>
        <source>加载中</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>处理超时</source>
        <translation>Timed out</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>加载失败</source>
        <translation>Loading failed</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
</context>
<context>
    <name>LoadingWidget2</name>
    <message>
        <source>加载中</source>
        <translation>Loading</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>写入游戏库失败</source>
        <translation>Failed to add the game to the library</translation>
    </message>
    <message>
        <source>搜索(Ctrl + F)</source>
        <translation>Search (Ctrl + F)</translation>
    </message>
    <message>
        <source>用户中心</source>
        <translation>User centre</translation>
    </message>
    <message>
        <source>手柄测试</source>
        <translation>Gamepad test</translation>
    </message>
    <message>
        <source>查看游戏信息</source>
        <translation>Game details</translation>
    </message>
    <message>
        <source>请输入游戏ID</source>
        <translation>Enter the game ID</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>已最小化到托盘</source>
        <translation>Minimised to the tray</translation>
    </message>
    <message>
        <source>下载任务还未完成，确认退出？</source>
        <translation>Downloads are still running. Quit anyway?</translation>
    </message>
    <message>
        <source>该游戏已在下载列表中</source>
        <translation>This game is already in the download list</translation>
    </message>
    <message>
        <source>盘 %1</source>
        <translation>Disc %1</translation>
    </message>
    <message>
        <source>操作失败（%1）</source>
        <translation>Operation failed (%1)</translation>
    </message>
    <message>
        <source>获取下载地址失败</source>
        <translation>Could not get the download addresses</translation>
    </message>
    <message>
        <source>获取游戏路径失败</source>
        <translation>Could not find the game&apos;s files</translation>
    </message>
    <message>
        <source>请选择游戏盘</source>
        <translation>Choose the game disc</translation>
    </message>
    <message>
        <source>启动游戏后，若游戏提示缺少XXX.dll，请在【设置】-&gt;【必备组件】中下载。</source>
        <translation>If the game reports a missing XXX.dll after it starts, download it in [Settings] -&gt; [Required components].</translation>
    </message>
    <message>
        <source>正在准备 Windows 环境，首次启动需要一些时间</source>
        <translation>Preparing the Windows environment; the first start takes a while</translation>
    </message>
    <message>
        <source>未找到该平台的模拟器</source>
        <translation>No emulator was found for this platform</translation>
    </message>
    <message>
        <source>下载模拟器中</source>
        <translation>Downloading the emulator</translation>
    </message>
    <message>
        <source>未设置下载路径，已改用：%1</source>
        <translation>No download folder was set, now using: %1</translation>
    </message>
    <message>
        <source>下载路径“%1”不可用，已改用：%2</source>
        <translation>The download folder &quot;%1&quot; cannot be used, now using: %2</translation>
    </message>
    <message>
        <source>%1，请在设置中更改</source>
        <translation>%1. Change it in the settings.</translation>
    </message>
    <message>
        <source>确定</source>
        <comment>the button that quits</comment>
        <translation>Quit</translation>
    </message>
    <message>
        <source>游戏库中有 %1 条记录无法读取，已跳过（其中游戏 %2 个），其余内容照常显示。</source>
        <translation>Records of the game library that cannot be read: %1 (games among them: %2). They were skipped; everything else shows as usual.</translation>
    </message>
    <message>
        <source>部分记录无法读取</source>
        <translation>Some records cannot be read</translation>
    </message>
    <message>
        <source>游戏文件仍在下载文件夹中的游戏，可以通过扫描重新加入游戏库。
现在扫描吗？</source>
        <translation>Games whose files are still in the download folder can join the library again through a scan.
Scan now?</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>MessageBox</source>
        <translation>MessageBox</translation>
    </message>
</context>
<context>
    <name>ModuleItemWidget</name>
    <message>
        <source>组件名</source>
        <translation>Component</translation>
    </message>
    <message>
        <source>已安装</source>
        <translation>Installed</translation>
    </message>
    <message>
        <source>安装</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>修复</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>未安装</source>
        <translation>Not installed</translation>
    </message>
    <message>
        <source>下载中</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>安装中</source>
        <translation>Installing</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>安装时，将会重启系统，确认安装？</source>
        <translation>Installing restarts the system. Install now?</translation>
    </message>
</context>
<context>
    <name>ModuleUtil</name>
    <message>
        <source>无法运行 Windows 安装程序，请检查 Wine 是否已安装并能正常运行，然后重试</source>
        <translation>the Windows installer cannot run; check that Wine is installed and works, then try again</translation>
    </message>
    <message>
        <source>找不到安装程序文件，请删除此任务后重新下载该组件</source>
        <translation>the installer file is missing; remove this task and download the component again</translation>
    </message>
    <message>
        <source>Wine 没能启动安装程序，请检查 Wine 能否正常运行，然后重试</source>
        <translation>Wine could not start the installer; check that Wine works, then try again</translation>
    </message>
    <message>
        <source>安装程序不是 Windows 程序，也不是本系统能运行的程序，文件可能已损坏；请删除此任务后重新下载该组件</source>
        <translation>the installer is neither a Windows program nor a program this system can run, the file may be damaged; remove this task and download the component again</translation>
    </message>
    <message>
        <source>安装程序没有运行起来，请重试</source>
        <translation>the installer did not start; try again</translation>
    </message>
    <message>
        <source>安装程序在 %1 分钟内没有结束，已被终止；请重试，并留意安装程序是否弹出了等待回答的窗口</source>
        <translation>the installer did not end within %1 minutes and was stopped; try again, and watch for a window of the installer waiting for an answer</translation>
    </message>
    <message>
        <source>安装被中止，请重试</source>
        <translation>the installation was stopped; try again</translation>
    </message>
    <message>
        <source>安装程序被系统终止（信号 %1），请重试</source>
        <translation>the installer was ended by the system (signal %1); try again</translation>
    </message>
    <message>
        <source>安装程序结束时报告错误（退出码 %1），组件没有装上；请重试</source>
        <translation>the installer ended with an error (exit code %1) and the component was not installed; try again</translation>
    </message>
    <message>
        <source>安装程序已结束，但没有找到装好的组件；请重试，或在 Wine 中手动运行该安装程序</source>
        <translation>the installer ended, but the component is not found installed; try again, or run the installer by hand in Wine</translation>
    </message>
</context>
<context>
    <name>MyGameItem</name>
    <message>
        <source>删除成功</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>已删除游戏及其文件，文件夹未删除：%1</source>
        <translation>The game and its files were deleted; its folder was kept: %1</translation>
    </message>
    <message>
        <source>已从游戏库删除，游戏文件未删除：%1</source>
        <translation>The game left the library; its files were not deleted: %1</translation>
    </message>
    <message>
        <source>MyGameItem</source>
        <translation>MyGameItem</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确认删除【%1】？</source>
        <translation>Delete [%1]?</translation>
    </message>
    <message>
        <source>删除失败</source>
        <translation>Delete failed</translation>
    </message>
    <message>
        <source>获取游戏路径失败</source>
        <translation>The game&apos;s path could not be found</translation>
    </message>
    <message>
        <source>请输入新游戏名称</source>
        <translation>Enter the game&apos;s new name</translation>
    </message>
    <message>
        <source>数据库中不存在该游戏</source>
        <translation>The game is not in the library</translation>
    </message>
    <message>
        <source>修改失败</source>
        <translation>Rename failed</translation>
    </message>
    <message>
        <source>修改成功</source>
        <translation>Renamed</translation>
    </message>
    <message>
        <source>已从游戏库删除，部分文件未能删除：%1</source>
        <translation>Removed from the library; some files could not be deleted: %1</translation>
    </message>
</context>
<context>
    <name>MyGameWidget</name>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>MyGameWidget</source>
        <translation>MyGameWidget</translation>
    </message>
    <message>
        <source>网络</source>
        <translation>Store</translation>
    </message>
    <message>
        <source>本地</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>按时间</source>
        <translation>By time</translation>
    </message>
    <message>
        <source>按名称</source>
        <translation>By name</translation>
    </message>
    <message>
        <source>模拟器</source>
        <translation>Emulator</translation>
    </message>
    <message>
        <source>请输入关键字</source>
        <translation>Enter a keyword</translation>
    </message>
    <message>
        <source>游戏资源扫描</source>
        <translation>Scan game folders</translation>
    </message>
    <message>
        <source>导入游戏</source>
        <translation>Import game</translation>
    </message>
    <message>
        <source>处理中 (%1/%2)</source>
        <translation>Processing (%1/%2)</translation>
    </message>
    <message>
        <source>扫描中...</source>
        <translation>Scanning...</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>请选择模拟器类型</source>
        <translation>Choose the emulator type</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose files</translation>
    </message>
    <message>
        <source>导入成功</source>
        <translation>Imported</translation>
    </message>
</context>
<context>
    <name>NetError</name>
    <message>
        <source>无法解析服务器地址</source>
        <translation>Cannot resolve the server address</translation>
    </message>
    <message>
        <source>无法连接服务器</source>
        <translation>Cannot connect to the server</translation>
    </message>
    <message>
        <source>接收数据时连接中断</source>
        <translation>The connection broke while receiving data</translation>
    </message>
    <message>
        <source>发送数据时连接中断</source>
        <translation>The connection broke while sending data</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>服务器未及时应答</source>
        <translation>The server did not answer in time</translation>
    </message>
    <message>
        <source>重定向次数过多</source>
        <translation>Too many redirects</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>安全连接失败</source>
        <translation>Secure connection failed</translation>
    </message>
    <message>
        <source>服务器证书验证失败</source>
        <translation>The server certificate could not be verified</translation>
    </message>
    <message>
        <source>无法连接代理服务器</source>
        <translation>Cannot connect to the proxy server</translation>
    </message>
    <message>
        <source>服务器应答无效</source>
        <translation>Invalid server response</translation>
    </message>
    <message>
        <source>被重定向到其他服务器</source>
        <translation>Redirected to another server</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>网络错误：%1</source>
        <translation>Network error: %1</translation>
    </message>
</context>
<context>
    <name>NewItem</name>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>获取</source>
        <translation>Get</translation>
    </message>
</context>
<context>
    <name>ProgressButton</name>
    <message>
        <source>启动</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>获取</source>
        <translation>Get</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Queued</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>解压中</source>
        <translation>Unpacking</translation>
    </message>
    <message>
        <source>安装中</source>
        <translation>Installing</translation>
    </message>
    <message>
        <source>运行中</source>
        <translation>Running</translation>
    </message>
</context>
<context>
    <name>QrDialog</name>
    <message>
        <source>购买手柄</source>
        <translation>Buy a gamepad</translation>
    </message>
    <message>
        <source>微信扫一扫</source>
        <translation>Scan with WeChat</translation>
    </message>
</context>
<context>
    <name>SettingDialog</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>常规设置</source>
        <translation>General</translation>
    </message>
    <message>
        <source>模拟器设置</source>
        <translation>Emulators</translation>
    </message>
    <message>
        <source>必备组件</source>
        <translation>Components</translation>
    </message>
    <message>
        <source>开源许可</source>
        <translation>Licences</translation>
    </message>
    <message>
        <source>启动设置</source>
        <translation>Start-up</translation>
    </message>
    <message>
        <source>关闭应用时</source>
        <translation>When closing</translation>
    </message>
    <message>
        <source>游戏操作</source>
        <translation>Game controls</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>下载路径</source>
        <translation>Download folder</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>主题</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>开机自启动</source>
        <translation>Start with the system</translation>
    </message>
    <message>
        <source>最小化到托盘</source>
        <translation>Minimise to the tray</translation>
    </message>
    <message>
        <source>退出应用</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>游戏手柄</source>
        <translation>Gamepad</translation>
    </message>
    <message>
        <source>键盘</source>
        <translation>Keyboard</translation>
    </message>
    <message>
        <source>更改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>启动时检查</source>
        <translation>Check at start</translation>
    </message>
    <message>
        <source>手动更新</source>
        <translation>Update manually</translation>
    </message>
    <message>
        <source>立即检查</source>
        <translation>Check now</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Follow the system</translation>
    </message>
    <message>
        <source>浅色</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>深色</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>无效下载路径，请重新设置</source>
        <translation>Invalid download folder, please choose another one</translation>
    </message>
    <message>
        <source>下载路径无权限写入，请选择其它路径</source>
        <translation>The download folder is not writable, please choose another one</translation>
    </message>
    <message>
        <source>更改语言需重新打开软件后才生效，是否立即重新打开？</source>
        <translation>A new language takes effect after the program restarts. Restart now?</translation>
    </message>
    <message>
        <source>更改主题需重新打开软件后才生效，是否立即重新打开？</source>
        <translation>A new theme takes effect after the program restarts. Restart now?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>未设置下载路径</source>
        <translation>No download folder is set</translation>
    </message>
    <message>
        <source>无效下载路径（须为完整路径）：%1</source>
        <translation>Invalid download folder (a full path is needed): %1</translation>
    </message>
    <message>
        <source>不能用根目录或主目录作下载路径：%1</source>
        <translation>The root or home folder cannot be the download folder: %1</translation>
    </message>
    <message>
        <source>下载路径不存在且无法创建：%1</source>
        <translation>The download folder does not exist and cannot be created: %1</translation>
    </message>
    <message>
        <source>下载路径无权限写入：%1</source>
        <translation>No permission to write to the download folder: %1</translation>
    </message>
    <message>
        <source>下载路径不存在：%1</source>
        <translation>The download folder does not exist: %1</translation>
    </message>
    <message>
        <source>不能用根目录或主目录作下载路径，请选择其它路径</source>
        <translation>The root or home folder cannot be the download folder, choose another</translation>
    </message>
    <message>
        <source>仍使用：%1</source>
        <translation>Still in use: %1</translation>
    </message>
    <message>
        <source>重新打开</source>
        <comment>the button that restarts</comment>
        <translation>Restart</translation>
    </message>
    <message>
        <source>佐卡模拟器基于以下开源软件构建，各软件按其下方注明的许可证使用。许可证以原文（英文）列出，全文随各软件自己的软件包提供。</source>
        <translation>Zoqari is built on the open-source software below, each used under the licence named with it. The licences are listed in their original English; the full texts come with each package.</translation>
    </message>
    <message>
        <source>设置未能保存，因此没有重新打开软件：%1</source>
        <translation>The settings could not be saved, so the program was not restarted: %1</translation>
    </message>
    <message>
        <source>设置未能保存：%1
这些更改只在软件关闭前有效。</source>
        <translation>The settings could not be saved: %1
The changes hold only until the program closes.</translation>
    </message>
</context>
<context>
    <name>SourceDialog</name>
    <message>
        <source>搜索结果</source>
        <translation>Search result</translation>
    </message>
    <message>
        <source>来自%1的分享</source>
        <translation>Shared by %1</translation>
    </message>
    <message>
        <source>大小：%1M</source>
        <translation>Size: %1M</translation>
    </message>
    <message>
        <source>本次搜索结果由%1提供</source>
        <translation>This result was found by %1</translation>
    </message>
    <message>
        <source>下载即代表同意</source>
        <translation>By downloading you accept the</translation>
    </message>
    <message>
        <source>《免责声明》</source>
        <translation>disclaimer</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Status</name>
    <message>
        <source>操作失败</source>
        <translation>The operation failed</translation>
    </message>
    <message>
        <source>操作超时，请稍后重试</source>
        <translation>The operation timed out; try again later</translation>
    </message>
    <message>
        <source>网络连接失败，请检查网络后重试</source>
        <translation>Could not connect; check the network and try again</translation>
    </message>
    <message>
        <source>找不到 %1</source>
        <translation>%1 cannot be found</translation>
    </message>
    <message>
        <source>操作被拒绝</source>
        <translation>The operation was refused</translation>
    </message>
    <message>
        <source>服务器返回的资料有误，无法使用（%1）</source>
        <translation>The server sent a record that cannot be used (%1)</translation>
    </message>
    <message>
        <source>下载目录“%1”无效，请在设置中选择一个完整路径的文件夹</source>
        <translation>The download folder “%1” is invalid; choose a folder with a full path in the settings</translation>
    </message>
    <message>
        <source>磁盘空间不足，无法解压到 %1：需要 %2，只剩 %3</source>
        <translation>Not enough disk space to extract to %1: %2 needed, only %3 free</translation>
    </message>
    <message>
        <source>无法解压到 %1：该文件系统无法再创建这么多文件，需要 %2 个，只剩 %3 个</source>
        <translation>Cannot extract to %1: no more files can be made on that file system (%2 needed, only %3 left)</translation>
    </message>
    <message>
        <source>分卷不全：缺少分卷 %1，无法解压</source>
        <translation>Incomplete split archive: volume %1 is missing, so it cannot be extracted</translation>
    </message>
    <message>
        <source>系统缺少 %1 库。请安装 %2 软件包后重试。</source>
        <translation>The system lacks the %1 library. Install the %2 package and try again.</translation>
    </message>
    <message>
        <source>无法启动 %1</source>
        <translation>Cannot start %1</translation>
    </message>
    <message>
        <source>没有安装 Wine，无法启动 Windows 程序</source>
        <translation>Wine is not installed, so Windows programs cannot be started</translation>
    </message>
    <message>
        <source>这是 32 位 Windows 程序，需要安装 32 位 Wine（wine32:i386）</source>
        <translation>This is a 32‑bit Windows program; it needs 32‑bit Wine (wine32:i386)</translation>
    </message>
    <message>
        <source>这是 32 位 Windows 程序，本系统不能运行 32 位程序</source>
        <translation>This is a 32‑bit Windows program, and this system cannot run 32‑bit programs</translation>
    </message>
    <message>
        <source>程序没有运行起来</source>
        <translation>The program did not run</translation>
    </message>
    <message>
        <source>下载目录无效，请在设置中选择一个完整路径的文件夹</source>
        <translation>The download folder is invalid; choose a folder with a full path in the settings</translation>
    </message>
</context>
<context>
    <name>Systray</name>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>TipDialog</name>
    <message>
        <source>不再提示</source>
        <translation>Don&apos;t show again</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>TitleBarCtrlWidget</name>
    <message>
        <source>TitleBarCtrlWidget</source>
        <translation>TitleBarCtrlWidget</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>最大化</source>
        <translation>Maximise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
</context>
<context>
    <name>UpdateCheck</name>
    <message>
        <source>已是最新版本</source>
        <translation>You have the latest version</translation>
    </message>
    <message>
        <source>服务器版本号错误</source>
        <translation>The server sent a malformed version number</translation>
    </message>
    <message>
        <source>本地版本号错误</source>
        <translation>The local version number is malformed</translation>
    </message>
    <message>
        <source>检查更新失败：%1。程序可以照常使用，稍后可在设置中再次检查更新。</source>
        <translation>Checking for updates failed: %1. The program works on as usual; you can check for updates again later in Settings.</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>发现新版本</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>当前版本不再提示更新</source>
        <translation>Do not remind me of this version</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>更新包地址无效</source>
        <translation>Invalid update package address</translation>
    </message>
    <message>
        <source>佐卡模拟器</source>
        <translation>Zoqari</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>无法打开更新包，请手动安装：%1</source>
        <translation>Could not open the update package, install it by hand: %1</translation>
    </message>
</context>
<context>
    <name>UserInfoWidget</name>
    <message>
        <source>   设置</source>
        <translation>   Settings</translation>
    </message>
    <message>
        <source>   购买手柄</source>
        <translation>   Buy a gamepad</translation>
    </message>
    <message>
        <source>   意见反馈</source>
        <translation>   Feedback</translation>
    </message>
    <message>
        <source>   联系我们</source>
        <translation>   Contact us</translation>
    </message>
    <message>
        <source>   关于QT</source>
        <translation>   About Qt</translation>
    </message>
    <message>
        <source>   关于</source>
        <translation>   About</translation>
    </message>
    <message>
        <source>   帮助</source>
        <translation>   Help</translation>
    </message>
    <message>
        <source>复制用户名成功</source>
        <translation>User name copied</translation>
    </message>
</context>
<context>
    <name>WeekItem</name>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>WriteFailure</name>
    <message>
        <source>写入文件失败：%1 所在的磁盘没有剩余空间，需要 %2 的可用空间</source>
        <translation>Failed to write the file: no space left on the disk of %1; %2 of free space is needed</translation>
    </message>
    <message>
        <source>写入文件失败：%1 所在的磁盘没有剩余空间</source>
        <translation>Failed to write the file: no space left on the disk of %1</translation>
    </message>
    <message>
        <source>写入文件失败：%1 所在的文件系统无法再创建文件，需要能再创建 %2 个文件</source>
        <translation>Failed to write the file: no more files can be made on the file system of %1; room for %2 more files is needed</translation>
    </message>
    <message>
        <source>写入文件失败：%1 所在的文件系统无法再创建文件</source>
        <translation>Failed to write the file: no more files can be made on the file system of %1</translation>
    </message>
    <message>
        <source>写入文件失败：你在 %1 所在磁盘上的配额已用完，需要 %2 的配额</source>
        <translation>Failed to write the file: your disk quota on %1 is used up; %2 of quota is needed</translation>
    </message>
    <message>
        <source>写入文件失败：你在 %1 所在磁盘上的配额已用完</source>
        <translation>Failed to write the file: your disk quota on %1 is used up</translation>
    </message>
    <message>
        <source>写入文件失败</source>
        <translation>Failed to write the file</translation>
    </message>
</context>
<context>
    <name>ZQ</name>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>系统环境异常</source>
        <translation>The system environment is abnormal</translation>
    </message>
    <message>
        <source>佐卡模拟器</source>
        <translatorcomment>Kept: a second start finds the running window by this title untranslated.</translatorcomment>
        <translation>佐卡模拟器</translation>
    </message>
    <message>
        <source>动作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>射击</source>
        <translation>Shooting</translation>
    </message>
    <message>
        <source>格斗</source>
        <translation>Fighting</translation>
    </message>
    <message>
        <source>赛车</source>
        <translation>Racing</translation>
    </message>
    <message>
        <source>角色扮演</source>
        <translation>Role-playing</translation>
    </message>
    <message>
        <source>益智</source>
        <translation>Puzzle</translation>
    </message>
    <message>
        <source>体育</source>
        <translation>Sports</translation>
    </message>
    <message>
        <source>冒险</source>
        <translation>Adventure</translation>
    </message>
    <message>
        <source>策略</source>
        <translation>Strategy</translation>
    </message>
    <message>
        <source>模拟</source>
        <translation>Simulation</translation>
    </message>
    <message>
        <source>休闲</source>
        <translation>Casual</translation>
    </message>
    <message>
        <source>棋牌</source>
        <translation>Board and card</translation>
    </message>
    <message>
        <source>音乐</source>
        <translation>Music</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>Simplified Chinese</translation>
    </message>
    <message>
        <source>繁体中文</source>
        <translation>Traditional Chinese</translation>
    </message>
    <message>
        <source>英文</source>
        <translation>English</translation>
    </message>
    <message>
        <source>日文</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>韩文</source>
        <translation>Korean</translation>
    </message>
</context>
<context>
    <name>ZQHttp</name>
    <message>
        <source>网络错误</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>JSON解析错误</source>
        <translation>JSON parse error</translation>
    </message>
    <message>
        <source>无法读取文件：%1</source>
        <translation>Cannot read the file: %1</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Success</translation>
    </message>
</context>
<context>
    <name>ZqUtil</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>缺少必要文件:%1</source>
        <translation>Required file missing: %1</translation>
    </message>
    <message>
        <source>无法打开游戏库数据库 %1：
%2</source>
        <translation>The library database %1 cannot be opened:
%2</translation>
    </message>
    <message>
        <source>游戏库数据库 %1 已损坏（%2）。
损坏的文件已原样保存为 %3。

选择“是”继续使用其中仍能读取的内容，选择“否”新建一个空的游戏库。</source>
        <translation>The library database %1 is damaged (%2).
The damaged file has been kept as it was at %3.

Choose Yes to go on with what can still be read from it, or No to start a new, empty library.</translation>
    </message>
    <message>
        <source>从损坏的游戏库中找回了 %1 个游戏（共 %2 条记录）。

游戏文件仍在下载文件夹中的游戏，可以通过扫描重新加入游戏库。现在扫描吗？</source>
        <translation>%1 games (%2 records in all) came back from the damaged library.

Games whose files are still in the download folder can join the library again through a scan. Scan now?</translation>
    </message>
    <message>
        <source>游戏库已恢复</source>
        <translation>The library was recovered</translation>
    </message>
    <message>
        <source>游戏库已损坏</source>
        <translation>The library is damaged</translation>
    </message>
    <message>
        <source>设置文件 %1 无法读取，本次使用默认设置。该文件无法移开，将保持原样，设置的更改不会保存。</source>
        <translation>The settings file %1 cannot be read, so the default settings are used this time. The file could not be moved aside: it is left as it is, and changes to the settings are not saved.</translation>
    </message>
    <message>
        <source>设置文件 %1 无法读取，已恢复全部默认设置。原文件已保存为 %2。</source>
        <translation>The settings file %1 cannot be read, so every setting is back to its default. The unreadable file has been kept at %2.</translation>
    </message>
</context>
</TS>
