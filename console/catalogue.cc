#include "console/catalogue.h"

const Locale enUS = {
    "Sentrel",
    "Config file generated",
    "Please edit tasks.txt to set paths, then restart the app.",
    "Could not create tasks.txt in this directory.",
    "Duruzoza running. Press Ctrl+C to exit.",
    "Restarts: %d | Monitoring: %s",
    "Crash detected",
    "No answer from the process list, nothing started",
    "Process restarted successfully.",
    "No valid tasks found in tasks.txt.",
    "%s belongs to another user, who could change which programs Sentrel starts, so the "
    "tasks in tasks.txt are not run. To give it to root, run: sudo chown root %s",
    "The link %s belongs to another user, who could make it lead to another file, so the "
    "tasks in tasks.txt are not run. To give it to root, run: sudo chown -h root %s",
    "Every user can change %s, so the tasks in tasks.txt are not run. "
    "To let only its owner change it, run: chmod o-w %s",
    "Other members of its group can change %s, so the tasks in tasks.txt are not run. "
    "To let only its owner change it, run: chmod g-w %s",
    "An access control list lets other users change %s, so the tasks in tasks.txt are not "
    "run. To remove the list, run: setfacl -b %s",
    "Users other than the administrators can change %s, so the tasks in tasks.txt are not "
    "run. To take their rights away, run: icacls %s /inheritance:d /remove:g *%s",
    "tasks.txt changed while Sentrel checked who can change it, so its tasks are not run. "
    "Start Sentrel again.",
    "Could not check who can change %s (%s), so the tasks in tasks.txt are not run.",
    "# TaskName | ProcessName | ExeFullPath | Interval(s/m/h)\n"
    "Watchdog | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n",
};

const Locale zhCN = {
    "Halbryn",
    "配置文件已生成",
    "请编辑 tasks.txt 设置任务路径，然后重新运行。",
    "无法在当前目录创建 tasks.txt。",
    "守护任务运行中，按 Ctrl+C 退出程序。",
    "自动拉起次数: %d | 当前巡检: %s",
    "检测到异常退出",
    "进程列表无应答，未拉起任何程序",
    "进程已重新拉起。",
    "tasks.txt 中未发现有效任务。",
    "%s 的所有者是其他用户，该用户可以改变本程序拉起的程序，为安全起见，tasks.txt "
    "中的任务不会运行。如需将其所有者改为 root，请执行：sudo chown root %s",
    "符号链接 %s 的所有者是其他用户，该用户可以让它指向别的文件，为安全起见，tasks.txt "
    "中的任务不会运行。如需将其所有者改为 root，请执行：sudo chown -h root %s",
    "所有用户都可以修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
    "如需只允许所有者修改，请执行：chmod o-w %s",
    "所属组中的其他成员可以修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
    "如需只允许所有者修改，请执行：chmod g-w %s",
    "访问控制列表允许其他用户修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
    "如需清除该列表，请执行：setfacl -b %s",
    "管理员以外的用户可以修改 %s，为安全起见，tasks.txt 中的任务不会运行。"
    "如需收回他们的权限，请执行：icacls %s /inheritance:d /remove:g *%s",
    "检查谁可以修改 tasks.txt 期间，该文件被改动，为安全起见，其中的任务不会运行。"
    "请重新运行本程序。",
    "无法检查谁可以修改 %s（%s），为安全起见，tasks.txt 中的任务不会运行。",
    "# 任务名 | 进程映像名 | 程序完整路径 | 轮询间隔(s/m/h)\n"
    "守护监控 | Quorrel.exe | C:\\Orbrook\\Quorrel.exe | 10s\n",
};

Locale currLocale;
